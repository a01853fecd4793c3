/*
 * Runs start-up and the message loop inside one guard, so a failure at any step skips the
 * remaining ones.
 */
#include "app/start_up.h"

#include "app/main_form.h"

namespace qx::app {

int RunMainWindow(widgets::TApplication& Application, const std::function<void()>& preparePlatform) {
    try {
        Application.Initialize();
        Application.SetTitle(ApplicationTitle);
        if (preparePlatform) preparePlatform();
        Application.CreateForm(Form1);
        Application.Run();
    } catch (...) {
        Application.HandleException();
    }
    // Reached after a handled exception too.
    return 0;
}

}  // namespace qx::app
