// "vexlo.project": the project's description as a property tree written as XML, every key at
// the top level of the document. Several processes may open and save one file: a save re-reads
// the file and writes only the properties this handle changed, so others' changes of other
// properties are kept. Saves run under an exclusive lock on the file (never on its folder, which
// a driver holds locked while it records) and replace the file by renaming a complete temporary
// file over it, so a crash never leaves half a file.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class ProjectFile {
public:
    // Opens and loads the file; the handle is usable whether or not that succeeded.
    explicit ProjectFile(std::filesystem::path path);
    // Saves first when a property was changed (the result is not reported).
    ~ProjectFile();
    ProjectFile(const ProjectFile&) = delete;
    ProjectFile& operator=(const ProjectFile&) = delete;

    std::optional<std::string> GetDescription() const { return m_props[kDescription].text; }
    std::optional<std::string> GetUser() const { return m_props[kUser].text; }
    std::optional<std::string> GetSurveyType() const { return m_props[kSurveyType].text; }
    std::optional<std::string> GetCrsWkt() const { return m_props[kCrsWkt].text; }
    std::optional<std::string> GetJobNumber() const { return m_props[kJobNumber].text; }
    // A non-empty text becomes the value (marked changed unless it is already the value); an
    // empty text removes a present value.
    void SetDescription(const std::string& text) { set_text(kDescription, text); }
    void SetUser(const std::string& text) { set_text(kUser, text); }
    void SetSurveyType(const std::string& text) { set_text(kSurveyType, text); }
    void SetCrsWkt(const std::string& text) { set_text(kCrsWkt, text); }
    void SetJobNumber(const std::string& text) { set_text(kJobNumber, text); }
    // The last opening program, and the current UTC time in seconds since 1970.
    void SetLastOpened(const std::string& program);

    int32_t GetFileVersion() const { return m_version; }
    bool LoadFailed() const { return m_loadFailed; }
    const std::filesystem::path& GetPath() const { return m_path; }

    // Re-reads the file, merges this handle's changes and writes it; false (and nothing
    // written) when the file exists but cannot be read or parsed.
    bool Save();

private:
    enum Index { kDescription, kUser, kSurveyType, kCrsWkt, kCreationApp, kCreationTime, kLastOpenedApp,
                 kLastOpenedTime, kJobNumber, kSuiteVersion, kCount };
    enum class Type { text, time, int32 };
    struct Property {
        const char* key;
        Type type;
        std::optional<std::string> text;
        std::optional<double> time;
        std::optional<int32_t> number;
        bool changed = false;
    };

    bool Load(boost::property_tree::ptree& tree);
    void take_from(const boost::property_tree::ptree& tree, Property& p);
    void put_into(boost::property_tree::ptree& tree, const Property& p) const;
    bool WriteTree(boost::property_tree::ptree& tree);
    void set_text(Index i, const std::string& text);

    std::filesystem::path m_path;
    int32_t m_version = 300;
    bool m_loadFailed = false;
    Property m_props[kCount];
};
