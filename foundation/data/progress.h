// The receiver of progress reports from long operations (record rewriting, file scans).
#pragma once

#include <string>

class IProgress {
public:
    virtual ~IProgress() = default;
    // progress: the part done (the caller says whether as a fraction or a percentage); text
    // and title: what is being done. Answers true to go on, false to ask the caller to stop.
    // This base answers true and does nothing.
    virtual bool Progress(double progress, const std::string& text, const std::string& title)
    {
        (void)progress;
        (void)text;
        (void)title;
        return true;
    }
};
