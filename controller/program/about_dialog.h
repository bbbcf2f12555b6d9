#pragma once
// The about box: the program's name and file version, the camera's firmware versions when they
// were read at start-up, and, on a Japanese interface, the button that dumps the string table
// for translators.
#include <QDialog>
#include <QString>

#include <functional>

namespace controller::program {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    struct Content {
        QString fileVersion;     // empty: the program carries no version record
        QString firmwareBlock;   // empty: the versions were not read; the block is not shown
        bool dumpButton = false;
    };
    // `askDumpFile` names the file the dump goes to (empty: the user cancelled).
    AboutDialog(const Content& content, std::function<QString()> askDumpFile, QWidget* parent = nullptr);

private:
    void dumpStrings();

    std::function<QString()> askDumpFile_;
};

}  // namespace controller::program
