#pragma once

// Spectrum pane: the latest averaged spectrum of every channel, drawn together
// by FFTGraphRenderer. The item holds the spectra, the view settings and a
// queue of commands on the GUI thread; the renderer copies them while the GUI
// thread waits. Each engine is addressed by its channel's position in the
// channel list set with FFT_SET_CHANNELS.

#include "data/OrFFT.h"
#include "graphs/GraphChannel.h"
#include "qml/EnumHolders.h"

#include <QColor>
#include <QPointF>
#include <QQuickFramebufferObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One point of a spectrum line: frequency in Hz and amplitude in the engine's units.
struct SpectrumPoint {
    float x = 0.0f;
    float y = 0.0f;
};
using SpectrumLine = std::vector<SpectrumPoint>;

class FFTGraph : public QQuickFramebufferObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FFTGraph)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(float maxFrequency READ maxFrequency NOTIFY maxFrequencyChanged)
    Q_PROPERTY(QStringList channelNames READ channelNames NOTIFY channelNamesChanged)
    Q_PROPERTY(QStringList freqResolutions READ freqResolutions NOTIFY freqResolutionsChanged)
    Q_PROPERTY(QStringList spectrumOptions READ spectrumOptions CONSTANT)
    Q_PROPERTY(QStringList windowingOptions READ windowingOptions CONSTANT)
    Q_PROPERTY(float minVertVal READ minVertVal WRITE setMinVertVal NOTIFY minVertValChanged)
    Q_PROPERTY(float maxVertVal READ maxVertVal WRITE setMaxVertVal NOTIFY maxVertValChanged)
    Q_PROPERTY(bool fftAvailable READ fftAvailable NOTIFY fftAvailableChanged)
    Q_PROPERTY(float minRange READ minRange WRITE setMinRange NOTIFY minRangeChanged)
    Q_PROPERTY(float firstBinFreq READ firstBinFreq NOTIFY firstBinFreqChanged)
    Q_PROPERTY(float maxRange READ maxRange WRITE setMaxRange NOTIFY maxRangeChanged)
    Q_PROPERTY(bool horzLog READ horzLog WRITE setHorzLog NOTIFY horzLogChanged)
    Q_PROPERTY(bool vertLog READ vertLog WRITE setVertLog NOTIFY vertLogChanged)
    Q_PROPERTY(int highlightIndex READ highlightIndex WRITE setHighlightIndex NOTIFY highlightIndexChanged)
    Q_PROPERTY(int spectrumSelected READ spectrumSelected WRITE setSpectrumSelected NOTIFY spectrumSelectedChanged)
    Q_PROPERTY(int rms READ rms WRITE setRms NOTIFY rmsChanged)
    Q_PROPERTY(bool showMedian READ showMedian WRITE setShowMedian NOTIFY showMedianChanged)
    Q_PROPERTY(bool holdHighlight READ holdHighlight WRITE setHoldHighlight NOTIFY holdHighlightChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(QString logLabel READ logLabel WRITE setLogLabel)

public:
    // The nearest-line search's answer: the line's index, the frequency under
    // the pointer and the amplitude there in display units.
    struct Hit {
        unsigned index = 0;
        float freq = 0.0f;
        float amp = 0.0f;
        bool found = false;
    };

    explicit FFTGraph(QQuickItem* parent = nullptr);
    ~FFTGraph() override;

    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    float maxFrequency() const { return m_sampleFrequency * 0.5f; }
    QStringList channelNames() const;
    QStringList freqResolutions() const;
    QStringList spectrumOptions() const { return OrFFT::spectrumTypeNames(); }
    QStringList windowingOptions() const { return OrFFT::windowTypeNames(); }
    float minVertVal() const { return m_minVertVal; }
    void setMinVertVal(float value);
    float maxVertVal() const { return m_maxVertVal; }
    void setMaxVertVal(float value);
    bool fftAvailable() const { return m_fftAvailable; }
    float minRange() const { return m_viewStart; }
    void setMinRange(float value);
    float firstBinFreq() const { return m_firstBinFreq; }
    float maxRange() const { return m_viewEnd; }
    void setMaxRange(float value);
    bool horzLog() const { return m_horzLog; }
    void setHorzLog(bool on);
    bool vertLog() const { return m_vertLog; }
    void setVertLog(bool on);
    int highlightIndex() const { return m_highlightIndex; }
    void setHighlightIndex(int index);
    int spectrumSelected() const { return m_spectrumType; }
    void setSpectrumSelected(int type);
    int rms() const { return m_rms ? 1 : 0; }
    void setRms(int on);
    bool showMedian() const { return m_showMedian; }
    void setShowMedian(bool on);
    bool holdHighlight() const { return m_holdHighlight; }
    void setHoldHighlight(bool hold);
    bool paused() const { return m_paused; }
    void setPaused(bool paused);
    QString logLabel() const { return m_logLabel; }
    void setLogLabel(const QString& label);

    Q_INVOKABLE void shutdown();
    Q_INVOKABLE void setSampleFrequency(float freq);
    Q_INVOKABLE int getWindowSize(int index);
    Q_INVOKABLE void addNewFFT(uint index, OrFFTPointer fft);
    Q_INVOKABLE void resetFFT();
    Q_INVOKABLE void redrawCurrentFrame();
    Q_INVOKABLE void postCommand(FFTGraphCommandClass::FFTGraphCommandEnum type, QVariantList args);
    Q_INVOKABLE QVariantMap setHoverPosition(QPointF mousePos);
    Q_INVOKABLE float minFreq();
    Q_INVOKABLE float maxFreq();

    Hit findNearestLine(float x, float y) const;
    void updateMedian();

    Renderer* createRenderer() const override;

    // The item's logger; "FFTGraphNA" until a label is written.
    std::shared_ptr<spdlog::logger> logger() const;

    // Read-only views of the stores, for the renderer's tests and benchmarks.
    const std::map<unsigned, SpectrumLine>& spectra() const { return m_spectra; }
    const std::map<unsigned, SpectrumLine>& medianStore() const { return m_median; }
    const std::unordered_map<unsigned, double>& densityStore() const { return m_density; }
    const std::set<unsigned>& pendingSet() const { return m_pending; }
    const GraphChannelList& channels() const { return m_channels; }
    float sampleFrequency() const { return m_sampleFrequency; }
    std::size_t queuedCommands() const { return m_commands.size(); }
    // Spectra taken in by the intake since the item was made.
    quint64 intakeCount() const { return m_intakes; }

Q_SIGNALS:
    void lineColorChanged();
    void maxFrequencyChanged();
    void channelNamesChanged();
    void freqResolutionsChanged();
    void readyForData(uint index);
    void minVertValChanged();
    void maxVertValChanged();
    void fftAvailableChanged();
    void minRangeChanged();
    void firstBinFreqChanged();
    void maxRangeChanged();
    void horzLogChanged();
    void vertLogChanged();
    void highlightIndexChanged();
    void spectrumSelectedChanged();
    void rmsChanged();
    void showMedianChanged();
    void holdHighlightChanged();
    void pausedChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    friend class FFTGraphRenderer;

    void onFftReady(unsigned index);
    void onFftWindowTypeChanged(unsigned index);
    // Stores the sampling frequency when it differs fuzzily; emits the two
    // derived properties' signals.
    void storeSampleFrequency(float freq);
    // Display amplitude of a stored amplitude of line `index`.
    float displayAmplitude(float raw, unsigned index) const;
    void markAllPending(); // caller holds m_mutex

    mutable std::shared_ptr<spdlog::logger> m_logger; // made on first use when no label was written
    mutable std::string m_loggerName;
    std::vector<std::pair<int, QVariantList>> m_commands;
    std::map<unsigned, SpectrumLine> m_spectra;
    std::set<unsigned> m_pending;
    std::vector<double> m_readout;
    std::map<unsigned, OrFFTPointer> m_engines;
    mutable std::mutex m_mutex;
    QColor m_lineColor{Qt::red};
    GraphChannelList m_channels;
    float m_sampleFrequency = 1000.0f;
    float m_minVertVal = 1e-15f;
    float m_maxVertVal = 1e-12f;
    bool m_fftAvailable = false;
    float m_viewStart = 0.0f;
    float m_viewEnd = 1.0f;
    float m_firstBinFreq = 0.0f;
    bool m_horzLog = false;
    bool m_vertLog = false;
    int m_highlightIndex = -1;
    bool m_holdHighlight = false;
    int m_spectrumType = 0;
    bool m_rms = true;
    std::unordered_map<unsigned, double> m_density;
    bool m_showMedian = false;
    std::map<unsigned, SpectrumLine> m_median;
    bool m_medianUpdated = false;
    bool m_paused = true;
    QString m_logLabel = QStringLiteral("NA");
    bool m_resetRequested = false;
    bool m_clearRequested = false;

    std::vector<float> m_medianScratch; // reused by updateMedian: values, bin-major
    std::vector<std::size_t> m_medianFilled; // values gathered per bin
    quint64 m_intakes = 0;
};
