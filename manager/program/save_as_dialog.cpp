/*
 * Extends Qt's own file dialog with an image-quality box and derives everything about the save
 * from the selected name filter. The constructor fills two parallel lists, formats and filter
 * texts; FormatCode() finds the selected text in one and reads the other, and depth, quality and
 * extension follow from that code. applyTypeRules runs once at the start and again at each filter
 * change. accept() may first ask a question, and keeps the quality for the next dialog.
 */
#include "manager/program/save_as_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

#include "manager/image/file_formats.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/message_dialogs.h"
#include "platform/profile.h"

namespace manager::program {
namespace {

// Lives as long as the process; it is read when a dialog opens and written only in accept(), so a
// cancelled dialog changes nothing.
int g_qualityIndex = 0;

// "BITMAP (*.bmp)|*.bmp" as Qt writes a filter: "BITMAP (*.bmp)".
QString qtFilter(uint32_t id) {
    const QString entry = QString::fromStdString(app::LoadManagerString(id));
    return entry.section('|', 0, 0);
}

}  // namespace

int SaveAsDialog::SharedQualityIndex() { return g_qualityIndex; }

SaveAsDialog::SaveAsDialog(int colourMode, int bits, bool tiffOnly, const QString& fileName, const QString& folder,
                           int savedFormat, const std::string& settingsFile, QWidget* parent)
    : QFileDialog(parent), bits_(bits), settingsFile_(settingsFile) {
    setObjectName("SaveAsDialog");
    // A native dialog has no Qt layout to add the quality row to.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDirectory(folder);
    // This is the default question; it is a replaceable member, so another answer can be put in
    // before accept() runs.
    askPict = [this](bool& dontAskAgain) {
        CheckMessageDialog question(QString::fromStdString(app::LoadManagerString(app::IDS_PICT_RESOLUTION)), this);
        const bool yes = question.exec() == QDialog::Accepted;
        dontAskAgain = question.Checked();
        return yes;
    };
    entries_ = app::SaveFormatList(colourMode, bits, tiffOnly);
    // The order must match entries_, since FormatCode() uses a position in one list as an index
    // into the other.
    for (const auto& entry : entries_) filters_ << qtFilter(entry.filterStringId);
    setNameFilters(filters_);
    const int first = app::PreselectedSaveEntry(entries_, fileName.toStdString(), bits, savedFormat);
    // A negative index means no preselection, and Qt's own choice of filter stands.
    if (first >= 0) selectNameFilter(filters_[first]);

    quality_ = new QComboBox(this);
    quality_->setObjectName("1512");
    for (uint32_t i = 0; i < 3; ++i) quality_->addItem(QString::fromStdString(app::LoadManagerString(app::IDS_QUALITY_HIGH + i)));
    quality_->setCurrentIndex(g_qualityIndex);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(tr("Image quality:"), this), row, 0);
        grid->addWidget(quality_, row, 1);
    }
    connect(this, &QFileDialog::filterSelected, this, [this] { applyTypeRules(true); });
    // Drops only the last extension: "cell.v2.tif" becomes "cell.v2".
    selectFile(QFileInfo(fileName).completeBaseName());
    applyTypeRules(!fileName.isEmpty());
}

// Returns 0 if the filter is not in the list. Of two entries with the same filter text, the first
// one's format is returned.
int SaveAsDialog::FormatCode() const {
    const int index = int(filters_.indexOf(selectedNameFilter()));
    return index >= 0 && index < int(entries_.size()) ? entries_[size_t(index)].format : 0;
}

int SaveAsDialog::Bits() const { return app::SaveBits(bits_, FormatCode()); }

int SaveAsDialog::Quality() const { return app::SaveQuality(FormatCode(), quality_->currentIndex()); }

void SaveAsDialog::applyTypeRules(bool renameFile) {
    const int format = FormatCode();
    quality_->setEnabled(format == kFormatJpeg || format == kFormatJpegExif);
    const QString extension = QString::fromStdString(app::SaveExtension(format));
    setDefaultSuffix(extension);
    // False only during construction with an empty file name, when there is no name to give an
    // extension to.
    if (!renameFile) return;
    const QStringList chosen = selectedFiles();
    const QString title = chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).completeBaseName();
    // Swaps the extension for the new type's: with "shot.bmp" chosen and the extension "tif", the
    // name becomes "shot.tif".
    if (!title.isEmpty()) selectFile(title + "." + extension);
}

void SaveAsDialog::accept() {
    // The default suffix tells the type here, as applyTypeRules keeps it in step with the filter.
    // A stored value other than 0 skips the question.
    if (defaultSuffix() == "pct" && platform::profileInt("OptionState", "isSavePict", 0, settingsFile_) == 0) {
        bool dontAskAgain = false;
        const bool save = askPict(dontAskAgain);
        // Stored before the answer is looked at, so the check mark counts after a No as well. A No
        // leaves the dialog open for another choice.
        platform::writeProfileString("OptionState", "isSavePict", dontAskAgain ? "1" : "0", settingsFile_);
        if (!save) return;
    }
    g_qualityIndex = quality_->currentIndex();
    QFileDialog::accept();
}

}  // namespace manager::program
