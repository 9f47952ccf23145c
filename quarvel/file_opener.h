// Every file that the manager hands to another program (the catalogue file to
// the text editor, the help document to its viewer) goes through this one
// interface, which the main window owns: the program starts the real
// programs, tests record what would have been opened.
#pragma once

#include <filesystem>

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Opens a text file in the user's text editor. The result is not reported.
    virtual void OpenInTextEditor(const std::filesystem::path& file) = 0;
    // Opens a document with the program the system associates with it. The
    // result is not reported.
    virtual void OpenDocument(const std::filesystem::path& file) = 0;
};

// The real opener: the file is handed over as a file URL or as one argument
// of an argument list, never inside a command string.
class DesktopFileOpener final : public FileOpener {
public:
    void OpenInTextEditor(const std::filesystem::path& file) override;
    void OpenDocument(const std::filesystem::path& file) override;
};
