// Connects the logger interface to the process-wide logger: decides the log file's folder and
// name, reads "Log level" from the settings store, configures SLog once, translates level
// numbers to severities, and removes the log file at the end when no message was written to it
// (through this logger or through SLog directly).
// Configure on one thread before logging; write from one thread.
#pragma once

#include "foundation/files/own_folders.h"
#include "foundation/logging/logger_interface.h"
#include "foundation/logging/slog.h"
#include "foundation/settings/project_settings.h"

#include <string>

class ISettingsProvider;

class NivraLogger : public Vexlo::Logging::ILogger {
public:
    NivraLogger();
    ~NivraLogger() override;
    NivraLogger(const NivraLogger&) = delete;
    NivraLogger& operator=(const NivraLogger&) = delete;

    // Sets up SLog once; later calls do nothing. Base name may hold folders ('\\' or '/').
    void Configure(const std::string& base_name, ISettingsProvider* settings, bool time_stamped, int32_t options);
    static std::string MakeLogFileName(const std::string& base_name, bool time_stamped);
    // 0 Debug; 1, 2 Info; 3 Warning; 5, 6, 7 Fatal; everything else Error.
    static SLog::eSeverity TranslateLevel(int32_t level);

    void write(int32_t level, const std::string& text) override;

    const std::string& LogFilePath() const { return m_log_file_path; }
    // Why the log file's folder was refused (a link or a folder of another user below the
    // project folder, or a folder that could not be made): the log then goes to the console
    // only. Empty when the folder is in place.
    const std::string& LogFolderRefusal() const { return m_log_folder_refusal; }
    int32_t Level() const { return m_level; }

private:
    int (*m_previous_presenter)(const char*, UINT) = nullptr;
    CProjectSettings m_project_settings;
    bool m_configured = false;
    bool m_written = false;
    std::string m_log_file_path;
    std::string m_log_folder_refusal;
    // The log file's folder, held from the check for the logger's life: the log file is opened
    // (and an empty one removed) in it by name.
    own_folder m_log_folder;
    int32_t m_level = 1;
};
