/*
 * Shows the available cameras as rows and turns a double click into a controller start or a TWAIN
 * acquisition. Rows are added in the order of items_, so a row number is also an index into it.
 */
#include "manager/program/camera_list_view.h"

#include "manager/program/core/manager_app.h"

namespace manager::program {

CameraListView::CameraListView(app::ManagerApp& application, QWidget* parent)
    : QListWidget(parent), application_(application) {
    setObjectName("CameraList");
    setViewMode(QListView::ListMode);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { Activate(row(item)); });
}

void CameraListView::Fill() {
    if (filled_) return;
    filled_ = true;
    items_ = app::BuildCameraList(app::ReadCameraNameValue(), application_.ProbeTwainSource());
    for (const auto& item : items_) addItem(QString::fromStdString(item.text));
}

void CameraListView::Activate(int index) {
    const auto item = app::CameraItemAt(items_, index);
    if (!item) return;
    // The name is set before either action starts.
    application_.SetCameraName(item->cameraName);
    // A callback, when set, replaces the direct acquisition.
    if (item->action != app::CameraListItem::Action::AcquireFromTwain) application_.StartController();
    else if (acquireFromTwain) acquireFromTwain();
    else application_.AcquireFromTwain();
}

}  // namespace manager::program
