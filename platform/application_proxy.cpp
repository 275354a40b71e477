/*
 * Takes a snapshot of one product's install and launcher values from two registry keys, then hands
 * them out from members. The constructor works through the keys with a single key object, closing
 * it between uses because Open refuses while a key is still open. Values that are absent stay
 * zero, false or empty, so callers look at IsInstalled and IsSettingsRead to tell a missing key
 * from real zeros. ReadIntSetting stands apart from the snapshot: each call loads and parses a
 * file, found through the folder the constructor read.
 */
#include "platform/application_proxy.h"

#include "platform/aw_binary_buffer.h"
#include "platform/aw_exception.h"
#include "platform/aw_registry_key.h"
#include "platform/settings_group.h"

#include <climits>
#include <cstdlib>

namespace {

// A GUID text from the registry; one that does not parse leaves the GUID zero (start-up does
// not expect an exception from here).
void ReadGuid(const CAWRegistryKey &key, const char *name, CAWGUID &guid)
{
    // A missing value, or one of another type, leaves the GUID as the caller passed it; the
    // constructor passes GUIDs that are still zero.
    if (!key.IsStringValue(name))
        return;
    try {
        guid.FromString(key.GetStringValue(name).c_str());
    } catch (const CAWException &) {
        // FromString keeps the old bytes when it throws, so this reset is what makes the GUID
        // zero.
        guid = CAWGUID();
    }
}

// Parses into 64 bits and then clamps, so "3000000000" gives 2147483647 instead of wrapping.
// Parsing stops at the first character that is no digit: "12.75" gives 12, and a text without
// leading digits gives 0.
int32_t Atoi(const char *text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

}  // namespace

CApplicationProxy::CApplicationProxy(const char *productCode)
{
    const char *const code = productCode ? productCode : "";
    CAWString path;
    path.Format("Software\\QEL\\Autorun\\%s", code);
    CAWRegistryKey key;
    if (key.Open(path.c_str(), true, HKEY_CURRENT_USER_ROOT)) {
        m_installed = key.GetDWordValue("AppInstalled") != 0;
        m_appName = key.GetStringValue("AppName");
        m_installedFolder = key.GetStringValue("InstalledFolder");
        key.Close();
    }
    if (key.Open(path.c_str(), true, HKEY_CURRENT_USER_ROOT)) {
        m_currentLanguage = key.GetStringValue("CurrentLanguage");
        key.Close();
    }
    path.Format("Software\\QEL\\%s", code);
    // The install values read above are kept when this key is absent; only m_settingsRead stays
    // false.
    if (!key.Open(path.c_str(), true, HKEY_CURRENT_USER_ROOT))
        return;
    ReadGuid(key, "Video_Device", m_videoDevice);
    ReadGuid(key, "Video_Driver", m_videoDriver);
    m_videoWidth = int32_t(key.GetDWordValue("Video_Width"));
    m_videoHeight = int32_t(key.GetDWordValue("Video_Height"));
    m_videoDepth = int32_t(key.GetDWordValue("Video_Depth"));
    m_windowed = key.GetDWordValue("Video_Windowed") != 0;
    m_antiAliasing = key.GetDWordValue("Video_FSAA") != 0;
    CAWString keyName, deviceName;
    for (int i = 1; i <= kMaxInputBindings; ++i) {
        keyName.Format("Input_Key%i", i);
        deviceName.Format("Input_Device%i", i);
        // The first gap ends the list: with numbers 1, 2 and 4 stored, the count becomes 2 and
        // number 4 is not read. That keeps indices 0 to count - 1 filled without holes.
        if (!key.IsDWordValue(keyName.c_str()) || !key.IsDWordValue(deviceName.c_str()))
            break;
        // Registry names count from 1, the arrays from 0.
        m_inputKeys[i - 1] = int32_t(key.GetDWordValue(keyName.c_str()));
        m_inputDevices[i - 1] = int32_t(key.GetDWordValue(deviceName.c_str()));
        m_inputBindingCount = i;
    }
    // The count is the store's word: at most as many entries as bindings are looked at.
    uint32_t count = key.GetDWordValue("Input_GUIDCount");
    if (count > uint32_t(kMaxInputBindings))
        count = kMaxInputBindings;
    CAWString guidName, typeName;
    for (uint32_t i = 1; i <= count; ++i) {
        guidName.Format("Input_GUID%u", i);
        typeName.Format("Input_GUID%uType", i);
        // Unlike the bindings, a gap here is skipped and later entries move up: with numbers 1 and
        // 3 stored, number 3 lands at index 1.
        if (!key.IsStringValue(guidName.c_str()) || !key.IsDWordValue(typeName.c_str()))
            continue;
        CAWGUID guid;
        ReadGuid(key, guidName.c_str(), guid);
        // Both vectors grow together, so one index serves both. A GUID text that does not parse
        // still takes its place, as a zero GUID.
        m_inputGuidTypes.push_back(key.GetDWordValue(typeName.c_str()));
        m_inputGuids.push_back(guid);
    }
    m_settingsRead = true;
    key.Close();
}

void CApplicationProxy::GetVideoMode(int32_t &width, int32_t &height, int32_t &depth) const
{
    width = m_videoWidth;
    height = m_videoHeight;
    depth = m_videoDepth;
}

void CApplicationProxy::GetVideoOptions(bool &antiAliasing, bool &noDevice, bool &windowed) const
{
    antiAliasing = m_antiAliasing;
    noDevice = m_videoDevice.IsZero() && m_videoDriver.IsZero();
    windowed = m_windowed;
}

// The index counts from 0; outside the bindings read, the outputs are left untouched.
bool CApplicationProxy::GetInputBinding(int index, int32_t &key, int32_t &device) const
{
    if (index < 0 || index >= m_inputBindingCount)
        return false;
    key = m_inputKeys[index];
    device = m_inputDevices[index];
    return true;
}

int32_t CApplicationProxy::ReadIntSetting(const char *fileName, const char *settingName) const
{
    if (!fileName || !settingName)
        return -1;
    CAWString path = m_installedFolder;
    // The empty test must come first, since an empty folder has no last character to look at.
    // "C:\Game" gains a backslash, "C:\Game\" does not get a second one.
    if (path.IsEmpty() || path.GetAt(path.GetLength() - 1) != '\\')
        path.Append('\\');
    path.Append(fileName);
    CAWBinaryBuffer buffer;
    if (!buffer.LoadFromFile(path.c_str()))
        return -1;
    SettingsGroup root;
    CAWString error;
    if (!root.ParseBuffer(buffer, error))
        return -1;
    for (const auto &[name, value] : root.GetValues()) {
        if (name.CompareNoCase(settingName) != 0)
            continue;
        // The value's text: a string as it stands, a number written out.
        CAWString text;
        // Going through text gives numbers of every type the same reading: a Float of 2.75 becomes
        // "2.750000" and then 2, a DWord of 4000000000 is clamped to 2147483647.
        switch (value.GetType()) {
        case CAWVariant::String:
            text = value.GetString();
            break;
        case CAWVariant::DWord:
            text.Format("%u", value.GetDWord());
            break;
        case CAWVariant::Float:
            text.Format("%f", double(value.GetFloat()));
            break;
        case CAWVariant::Double:
            text.Format("%f", value.GetDouble());
            break;
        case CAWVariant::Bool:
            text = value.GetBool() ? "true" : "false";
            break;
        case CAWVariant::Short:
            text.Format("%d", value.GetShort());
            break;
        case CAWVariant::Word:
            text.Format("%u", value.GetWord());
            break;
        case CAWVariant::Byte:
            text.Format("%u", value.GetByte());
            break;
        case CAWVariant::Char:
            text.Format("%d", value.GetChar());
            break;
        default:
            text.Format("%d", value.GetInt());
            break;
        }
        // The first name that matches decides; later ones are not looked at.
        return Atoi(text.c_str());
    }
    return -1;
}
