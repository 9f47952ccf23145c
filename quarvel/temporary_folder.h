// TemporaryFolder: a non-visual component that settles, when it is created, on
// a folder for temporary files, makes sure it exists, and offers its path.
// Nothing on disk is deleted when it is destroyed.
#pragma once

#include <QObject>
#include <string>

class TemporaryFolder : public QObject {
    Q_OBJECT
public:
    explicit TemporaryFolder(QObject* owner);
    // The chosen folder, ending in a separator; callers append a file name.
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};
