// What an installer and a set-up launcher keep in the registry for one product code: whether
// and where it is installed, its name and language, the chosen video device and mode, and the
// launcher's input bindings. Everything is read once, by the constructor.
#pragma once

#include "platform/aw_guid.h"
#include "platform/aw_string.h"

#include <cstdint>
#include <vector>

class CApplicationProxy {
public:
    static constexpr int kMaxInputBindings = 256;

    explicit CApplicationProxy(const char *productCode);
    virtual ~CApplicationProxy() = default;

    bool IsInstalled() const { return m_installed; }
    bool IsSettingsRead() const { return m_settingsRead; }
    CAWString GetAppName() const { return m_appName; }
    CAWString GetCurrentLanguage() const { return m_currentLanguage; }
    CAWString GetInstalledFolder() const { return m_installedFolder; }
    CAWGUID GetVideoDevice() const { return m_videoDevice; }
    CAWGUID GetVideoDriver() const { return m_videoDriver; }
    void GetVideoMode(int32_t &width, int32_t &height, int32_t &depth) const;
    // noDevice: both the video device and the video driver are all zero.
    void GetVideoOptions(bool &antiAliasing, bool &noDevice, bool &windowed) const;
    bool GetInputBinding(int index, int32_t &key, int32_t &device) const;
    int GetInputBindingCount() const { return m_inputBindingCount; }
    const std::vector<uint32_t> &GetInputGuidTypes() const { return m_inputGuidTypes; }
    const std::vector<CAWGUID> &GetInputGuids() const { return m_inputGuids; }

    // The value of that name (ignoring case) in the root group of a settings file in the
    // installed folder, as atoi reads its text; -1 when the file is missing or does not parse,
    // or has no such value.
    int32_t ReadIntSetting(const char *fileName, const char *settingName) const;

private:
    bool m_installed = false;
    bool m_settingsRead = false;
    CAWString m_appName;
    CAWString m_currentLanguage;
    CAWString m_installedFolder;
    CAWGUID m_videoDevice;
    CAWGUID m_videoDriver;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    int32_t m_videoDepth = 0;
    bool m_windowed = false;
    bool m_antiAliasing = false;
    int32_t m_inputKeys[kMaxInputBindings] = {};
    int32_t m_inputDevices[kMaxInputBindings] = {};
    int32_t m_inputBindingCount = 0;
    std::vector<uint32_t> m_inputGuidTypes;
    std::vector<CAWGUID> m_inputGuids;
};
