/*
 * Builds the about window from top to bottom out of ready texts, so it reads neither the camera
 * nor the version record itself. The constructor lays out the labels and buttons, and the optional
 * dump button leads to dumpStrings, which asks the callback for a path before it writes. The
 * content is used only while the constructor runs; the callback is kept for later clicks.
 */
#include "controller/program/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "controller/app/about_box.h"

namespace controller::program {

AboutDialog::AboutDialog(const Content& content, std::function<QString()> askDumpFile, QWidget* parent)
    : QDialog(parent), askDumpFile_(std::move(askDumpFile)) {
    setObjectName("AboutBox");
    setWindowTitle(tr("About ZephController"));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel("ZephController", this);
    name->setObjectName("ProgramName");
    layout->addWidget(name);
    if (!content.fileVersion.isEmpty()) {
        auto* version = new QLabel(tr("Version ") + content.fileVersion, this);
        version->setObjectName("FileVersion");
        layout->addWidget(version);
        // The camera's versions, in a fixed-width font so that they line up.
        auto* firmware = new QLabel(content.firmwareBlock, this);
        firmware->setObjectName("FirmwareVersions");
        firmware->setFont(QFont("monospace"));
        firmware->setVisible(!content.firmwareBlock.isEmpty());
        layout->addWidget(firmware);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    if (content.dumpButton) {
        // The action role emits neither accepted nor rejected, so the box stays open after a dump.
        QPushButton* dump = buttons->addButton(tr("Dump strings"), QDialogButtonBox::ActionRole);
        dump->setObjectName("DumpStrings");
        connect(dump, &QPushButton::clicked, this, [this] { dumpStrings(); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void AboutDialog::dumpStrings() {
    // An unset callback counts as a cancel; calling an empty std::function would throw.
    const QString path = askDumpFile_ ? askDumpFile_() : QString();
    if (path.isEmpty()) return;
    if (!app::WriteStringDump(path.toStdString())) {
        QMessageBox::warning(this, windowTitle(), tr("Can not open file"));
    }
}

}  // namespace controller::program
