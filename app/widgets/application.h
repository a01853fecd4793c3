#pragma once
// The application object: creates the forms, runs the message loop of its
// backend, and shows escaping errors in a message box captioned with the
// application's title.

#include <memory>
#include <string>
#include <vector>

#include "app/widgets/exception.h"
#include "app/widgets/form.h"

namespace qx::widgets {

class TApplication;

// What a platform provides: the peers that put controls on screen, the
// message loop and the error box.
class WidgetBackend {
public:
    virtual ~WidgetBackend() = default;
    // Gives `form` and all its controls their peers (parents before children).
    virtual void Realize(TForm& form) = 0;
    // The application's title changed (the taskbar shows it).
    virtual void TitleChanged(const std::string& title) = 0;
    // Runs until the application terminates.
    virtual void RunMessageLoop(TApplication& application) = 0;
    virtual void Terminate() = 0;
    // A modal box with `text`, captioned `caption`, an error icon and OK.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
    // The same with a warning icon.
    virtual void ShowWarningBox(const std::string& caption, const std::string& text) = 0;
};

class TApplication {
public:
    explicit TApplication(WidgetBackend& backend);
    // Destroys the forms, last created first.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize() {}
    [[nodiscard]] const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);

    // Creates a form of type F with this application as owner and stores it
    // in `reference`; the first form created is the main form.
    template <typename F>
    void CreateForm(F*& reference) {
        auto form = std::make_unique<F>(*this);
        reference = form.get();
        if (!mainForm_) mainForm_ = form.get();
        forms_.push_back(std::move(form));
    }
    [[nodiscard]] TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until it closes.
    void Run();
    void Terminate() { backend_.Terminate(); }

    // Shows the exception in flight (inside a catch block): the message of a
    // widget-layer Exception, an empty message for anything else.
    void HandleException();
    void ShowException(const Exception& error);

    // Runs an event handler the way the message loop does: an exception
    // that leaves it is shown and the program goes on.
    template <typename Handler>
    void DeliverEvent(Handler&& handler) noexcept {
        try {
            handler();
        } catch (...) {
            HandleException();
        }
    }

    [[nodiscard]] WidgetBackend& Backend() const { return backend_; }

private:
    WidgetBackend& backend_;
    std::string title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
};

}  // namespace qx::widgets
