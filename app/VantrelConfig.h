#pragma once

#include "app/ConfigBase.h"
#include "app/ConfigSingleton.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>

// The operator's application-wide settings, kept in
// ~/.local/share/Vantrel/config/vantrel-gui.json.
//
// Getters return the stored value, or nothing when the setting is absent (the
// caller keeps its own default); a member of the wrong type, or an enclosing value
// that is not an object, counts as absent and is reported once per setting.
// Setters store only a value that differs from the stored one, replacing a member
// or enclosing value of the wrong type. Texts are UTF-8 byte strings.
class VantrelConfig : public ConfigSingleton<VantrelConfig>, public ConfigBase
{
public:
    VantrelConfig() = default;

    bool load() override;
    bool save() override;

    std::optional<std::string> getLastVersion();
    void setLastVersion(const std::string& version);

    std::optional<std::string> getDataTypeScaling(const std::string& dataType);
    void setDataTypeScaling(const std::string& dataType, const std::string& scaling);

    std::optional<float> getVertMajorGridSpacing();
    void setVertMajorGridSpacing(float spacing);

    std::optional<int> getVertChannelSpacing();
    void setVertChannelSpacing(int spacing);

    std::optional<double> getLineFreq();

    std::optional<std::string> getRecordingDir();
    void setRecordingDir(const std::string& dir);

    std::optional<std::string> getBidsRecordingDir();
    void setBidsRecordingDir(const std::string& dir);

    std::optional<bool> getRecorderBidsMode();
    void setRecorderBidsMode(bool bidsMode);

    std::optional<double> getDiskSpaceMonitorThresh();

    std::optional<bool> getDiskSpaceMonitorOnStartEnable();
    void setDiskSpaceMonitorOnStartEnable(bool enable);

    std::optional<bool> getDiskSpaceMonitorOnRecordingEnable();
    void setDiskSpaceMonitorOnRecordingEnable(bool enable);

    std::optional<bool> getWarnOnMissingLocalizationDisable();

    // "colorblind_palette", else "colorblind_mode" as 1 (true) or 0 (false).
    std::optional<int> getColorblindPalette();
    void setColorblindPalette(int palette);

    std::optional<bool> getFeatureFlag(const std::string& key);

    // The settings file this object reads and writes.
    static std::string filePath();

private:
    using Keys = std::initializer_list<const char*>;

    template <typename T>
    std::optional<T> readSetting(Keys enclosingKeys, const std::string& key);
    template <typename T>
    void writeSetting(Keys enclosingKeys, const std::string& key, const T& value);

    // The enclosing value of a setting for reading: missing keys on the way become
    // null members (without marking a change). Null when a value on the way is
    // neither an object nor null.
    nlohmann::json* enclosingForRead(Keys enclosingKeys);
    // The enclosing object for writing, replacing values of another type.
    nlohmann::json& enclosingForWrite(Keys enclosingKeys);

    // Typed steps on an enclosing value.
    template <typename T>
    std::optional<T> getValue(const nlohmann::json& enclosing, const std::string& key, const std::string& name);
    template <typename T>
    void setValue(nlohmann::json& enclosing, const std::string& key, const T& value, const std::string& name);

    void warnWrongTypeOnce(const std::string& name, const nlohmann::json& found);
    bool writeFile(const std::string& path, const std::string& text);
    bool keepUnreadableFile(const std::string& path);

    nlohmann::json document;
    // Set when the file on disk failed to parse: it is kept aside before the
    // first overwrite.
    bool unreadableFileOnDisk = false;
    std::set<std::string> wrongTypeWarned;
    std::set<std::string> nonFiniteWarned;
};
