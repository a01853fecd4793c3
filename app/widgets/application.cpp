/*
 * Runs the main form on the backend's message loop and turns exceptions that escape event handlers
 * into error boxes under the stored title.
 */
#include "app/widgets/application.h"

namespace qx::widgets {

TApplication::TApplication(WidgetBackend& backend) : backend_(backend) {}

TApplication::~TApplication() {
    while (!forms_.empty()) forms_.pop_back();
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    backend_.TitleChanged(title_);
}

void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->Show();
    backend_.RunMessageLoop(*this);
}

void TApplication::HandleException() {
    try {
        // Rethrows the exception being handled to learn its type, so a call with none in flight
        // would end in std::terminate.
        throw;
    } catch (const Exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception(""));
    }
}

void TApplication::ShowException(const Exception& error) { backend_.ShowErrorBox(title_, error.Message()); }

}  // namespace qx::widgets
