#pragma once
// The camera list in the upper pane of the folder bar. Filled once per run; a double click on an
// item starts the controller for its camera or a TWAIN acquisition.
#include <QListWidget>

#include <functional>
#include <vector>

#include "manager/program/core/camera_list.h"

namespace manager::app {
class ManagerApp;
}

namespace manager::program {

class CameraListView : public QListWidget {
    Q_OBJECT
public:
    CameraListView(app::ManagerApp& application, QWidget* parent = nullptr);
    // Reads the cameras and the TWAIN source; later calls do nothing.
    void Fill();
    // What a double click on row `index` does (-1: no item, nothing happens).
    void Activate(int index);
    const std::vector<app::CameraListItem>& Items() const { return items_; }
    // How the TWAIN item acquires (the main frame disables itself meanwhile).
    std::function<void()> acquireFromTwain;

private:
    app::ManagerApp& application_;
    std::vector<app::CameraListItem> items_;
    bool filled_ = false;
};

}  // namespace manager::program
