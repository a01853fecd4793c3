#pragma once
// The backend without a screen: controls hold their state and nothing else,
// the message loop has no input and returns at once, and error boxes are
// recorded instead of shown.

#include <string>
#include <vector>

#include "app/widgets/application.h"

namespace qx::widgets {

class HeadlessBackend final : public WidgetBackend {
public:
    struct ErrorBox {
        std::string caption;
        std::string text;
        friend bool operator==(const ErrorBox&, const ErrorBox&) = default;
    };

    void Realize(TForm&) override {}
    void TitleChanged(const std::string&) override {}
    void RunMessageLoop(TApplication&) override {}
    void Terminate() override {}
    void ShowErrorBox(const std::string& caption, const std::string& text) override {
        errorBoxes_.push_back({caption, text});
    }
    void ShowWarningBox(const std::string& caption, const std::string& text) override {
        warningBoxes_.push_back({caption, text});
    }

    [[nodiscard]] const std::vector<ErrorBox>& ErrorBoxes() const { return errorBoxes_; }
    [[nodiscard]] const std::vector<ErrorBox>& WarningBoxes() const { return warningBoxes_; }

private:
    std::vector<ErrorBox> errorBoxes_;
    std::vector<ErrorBox> warningBoxes_;
};

}  // namespace qx::widgets
