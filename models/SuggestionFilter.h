#pragma once

// The rows of a suggestion list: the texts that hold every word of the query,
// case aside; the texts equal to the query first, then those it begins, then the
// rest, each group in the locale's collation order, case aside. An empty (or blank) query
// keeps every text in the order given. A list view over it makes items only for
// the rows it shows, so a list of any length opens at once.
//
// Long lists are ordered and filtered on the pool: the rows change when the
// answer for the current texts and query is in (`filtered`), and an answer
// overtaken by newer texts or a newer query is dropped. Short lists answer at
// once, which their owners rely on to open or close the list on a keystroke.
// GUI thread only.

#include <QAbstractListModel>
#include <QFuture>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <vector>

class SuggestionFilter : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList texts READ texts WRITE setTexts NOTIFY textsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // An answer is being worked out on the pool; the rows are the last answer's.
    Q_PROPERTY(bool filtering READ filtering NOTIFY filteringChanged)

public:
    enum Roles { RowTextRole = Qt::UserRole + 1 };

    // Lists up to this long are ordered and filtered on the GUI thread.
    static constexpr int kInlineTexts = 5000;

    explicit SuggestionFilter(QObject* parent = nullptr);
    ~SuggestionFilter() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QStringList texts() const { return allTexts; }
    void setTexts(const QStringList& texts);
    QString query() const { return currentQuery; }
    void setQuery(const QString& query);
    int count() const { return rowCount(); }
    bool filtering() const { return pending != nullptr; }

    // The text of a row, "" outside the rows.
    Q_INVOKABLE QString textAt(int row) const;

    // The texts and their collation order (case aside), worked out once per list.
    struct Ordered {
        QStringList texts;
        std::vector<int> collated; // indices into texts
    };
    static std::shared_ptr<const Ordered> order(const QStringList& texts, const std::atomic<bool>& cancelled);
    // The rows (indices into texts) for a query that is not blank; empty when cancelled.
    static std::vector<int> match(const Ordered& ordered, const QString& query, const std::atomic<bool>& cancelled);

Q_SIGNALS:
    void textsChanged();
    void queryChanged();
    void countChanged();
    void filteringChanged();
    // The rows now answer the current texts and query.
    void filtered();

private:
    struct Answer {
        QStringList texts;
        std::vector<int> rows;
    };

    void refilter();
    void startOnPool();
    void cancelOrdering();
    void onPoolAnswer();
    void show(const QStringList& texts, bool all, std::vector<int> rows);
    void cancelPending();

    QStringList allTexts;
    QString currentQuery;
    // The order of a short allTexts, once known; a long one's, worked out on the
    // pool once for every query, and its cancel flag.
    std::shared_ptr<const Ordered> ordered;
    QFuture<std::shared_ptr<const Ordered>> ordering;
    std::shared_ptr<std::atomic<bool>> orderingCancelled;
    // What the rows show: every one of shownTexts in its order, or else these of
    // them. The texts of the last answer, which new texts replace only with their
    // own answer.
    QStringList shownTexts;
    bool showingAll = true;
    std::vector<int> shownRows;
    // The pool's work under way and its cancel flag.
    QFutureWatcher<Answer>* pending = nullptr;
    std::shared_ptr<std::atomic<bool>> pendingCancelled;
};
