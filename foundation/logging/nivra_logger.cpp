#include "foundation/logging/nivra_logger.h"

#include "foundation/files/own_folders.h"
#include "foundation/files/path_helpers.h"
#include "foundation/settings/registry_settings.h"
#include "foundation/system/desktop_utilities.h"
#include "foundation/system/os_environment.h"
#include "foundation/time/time_conversions.h"

#include "platform/mfc/ui.h"

#include <cstdio>

#include <unistd.h>

namespace {

// With no desktop, the driver's message boxes become log lines answered by their default button.
int log_message_box(const char* text, UINT type)
{
    SLog::eSeverity severity = SLog::Info;
    switch (type & 0xF0) {
    case MB_ICONERROR: severity = SLog::Error; break;
    case MB_ICONWARNING: severity = SLog::Warning; break;
    default: break;
    }
    SLog::log_text(severity, text ? text : "");
    return AfxMessageBoxDefaultAnswer(type);
}

} // namespace

NivraLogger::NivraLogger() : m_project_settings(true, 0)
{
    m_previous_presenter = SetMessageBoxPresenter(&log_message_box);
}

NivraLogger::~NivraLogger()
{
    SetMessageBoxPresenter(m_previous_presenter);
    // Lines logged through SLog directly (by the event threads, say) keep the file as well.
    const bool written = m_written || SLog::file_holds_messages();
    SLog::shutdown();
    if (!written && !m_log_file_path.empty() && m_log_folder_refusal.empty() && m_log_folder.is_open()) {
        ::unlinkat(m_log_folder.fd(), path_file_name(m_log_file_path).c_str(), 0);
    }
}

std::string NivraLogger::MakeLogFileName(const std::string& base_name, bool time_stamped)
{
    std::string name = base_name;
    if (name.empty()) {
        name = GetProgramFileName(false).GetString();
    }
    // Folders inside the base name use the platform's separator.
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (time_stamped) {
        name += GetCurrentUtcTime().Format("_%Y%m%d_%H%M%S");
    }
    return name + ".log";
}

SLog::eSeverity NivraLogger::TranslateLevel(int32_t level)
{
    switch (level) {
    case 0: return SLog::Debug;
    case 1:
    case 2: return SLog::Info;
    case 3: return SLog::Warning;
    case 5:
    case 6:
    case 7: return SLog::Fatal;
    default: return SLog::Error;
    }
}

void NivraLogger::Configure(const std::string& base_name, ISettingsProvider* settings, bool time_stamped,
                            int32_t options)
{
    if (m_configured) {
        return;
    }
    std::string folder = m_project_settings.GetFolderPath(kFolderLogFiles, true).GetString();
    if (!folder.empty() && folder.back() == '\\') {
        folder.back() = '/';
    }
    // No log folder (no project and no home folder): no log file, the console only.
    m_log_file_path = folder.empty() ? std::string() : folder + MakeLogFileName(base_name, time_stamped);
    std::string open_path = m_log_file_path;
    if (!open_path.empty()) {
        // The log folders lie in the project folder (or the fallback that stands in for it),
        // which others may be allowed to write to: a link planted there for a log folder would
        // hand them the log. They are made here, each a real folder of this user, or the log
        // goes to the console only.
        const std::string root = m_project_settings.GetFolderPath(0, false).GetString();
        if (!m_log_folder.open(root, path_parent(open_path), m_log_folder_refusal, 0755)) {
            open_path.clear();
        } else {
            // Opened in the folder held since its check, whatever is swapped for a link after.
            open_path = m_log_folder.reach(path_file_name(open_path));
        }
    }
    int level = 3;
    if (settings != nullptr) {
        if (!settings->ReadValue(CString("Log level"), level)) {
            settings->WriteValue(CString("Log level"), 1);
            level = 1;
        }
    }
    m_level = level;
    SLog::configure(level, options, SLog::MaskConsole, open_path, false, 3, true, true);
    m_configured = true;
}

void NivraLogger::write(int32_t level, const std::string& text)
{
    if (!m_configured) {
        Configure(std::string(), nullptr, false, SLog::OptionFile | SLog::OptionConsole);
    }
    const SLog::eSeverity severity = TranslateLevel(level);
    if (!SLog::is_enabled(severity)) {
        return;
    }
    // Never a format: a '%' in the text stays as it is.
    SLog::write_message(SLog::default_mask(), severity, text);
    m_written = true;
}
