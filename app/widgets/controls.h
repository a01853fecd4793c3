#pragma once
// The controls of a form as plain state: what a form's logic reads and sets.
// A backend may attach a peer to each control that shows the state on
// screen; without one (the headless backend) the state is all there is.
// Setting a property from code never starts an event handler; only the
// methods under "what the user did" do, as a user action would.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/widgets/graphics.h"

namespace qx::widgets {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
// May replace `key` by '\0', which discards the typed character.
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

enum class ControlKind { Form, Button, ComboBox, GroupBox, CheckBox, Edit, Label };

// What a peer is told has changed.
enum class Property { Text, Enabled, Font, Checked, Items, ItemIndex };

class ControlPeer {
public:
    virtual ~ControlPeer() = default;
    // Shows the control's new value of `what`.
    virtual void Changed(Property what) = 0;
};

struct TBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TBounds&, const TBounds&) = default;
};

inline constexpr int NoTabOrder = -1;

class TWinControl;

class TControl : public TObject {
public:
    TControl(ControlKind kind, TWinControl* parent, std::string name, TBounds bounds);
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    [[nodiscard]] ControlKind Kind() const { return kind_; }
    [[nodiscard]] const std::string& Name() const { return name_; }
    [[nodiscard]] TWinControl* Parent() const { return parent_; }
    [[nodiscard]] const TBounds& Bounds() const { return bounds_; }

    // Caption of a button, check box, group box, label or form; text of an edit.
    [[nodiscard]] const std::string& Caption() const { return text_; }
    void SetCaption(const std::string& text);

    [[nodiscard]] bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // The control's own font, or its parent's when it has none.
    [[nodiscard]] const TFont& Font() const;
    [[nodiscard]] bool ParentFont() const { return !ownFont_; }
    void SetFont(const TFont& font);
    // Gives the control its own font if needed and sets its colour.
    void SetFontColor(TColor color);

    [[nodiscard]] int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int tabOrder) { tabOrder_ = tabOrder; }

    [[nodiscard]] ControlPeer* Peer() const { return peer_.get(); }
    void AttachPeer(std::unique_ptr<ControlPeer> peer) { peer_ = std::move(peer); }
    // Drops the peer first, so its window goes before the control's state.
    void DetachPeer() { peer_.reset(); }

protected:
    void Changed(Property what);
    // For backends that learned a new value from the screen: the state takes
    // it without telling the peer back.
    void StoreText(const std::string& text) { text_ = text; }

private:
    ControlKind kind_;
    TWinControl* parent_;
    std::string name_;
    TBounds bounds_;
    std::string text_;
    bool enabled_ = true;
    std::unique_ptr<TFont> ownFont_;
    int tabOrder_ = NoTabOrder;
    std::unique_ptr<ControlPeer> peer_;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;

    // Creates a control of type T inside this one; it lives as long as this.
    template <typename T, typename... Args>
    T* Add(std::string name, TBounds bounds, Args&&... args) {
        auto control = std::make_unique<T>(this, std::move(name), bounds, std::forward<Args>(args)...);
        T* raw = control.get();
        children_.push_back(std::move(control));
        return raw;
    }

    [[nodiscard]] const std::vector<std::unique_ptr<TControl>>& Children() const { return children_; }
    // Detaches the peers of the whole subtree, children first.
    void DetachPeers();

private:
    std::vector<std::unique_ptr<TControl>> children_;
};

class TButton : public TWinControl {
public:
    TButton(TWinControl* parent, std::string name, TBounds bounds)
        : TWinControl(ControlKind::Button, parent, std::move(name), bounds) {}
    TNotifyEvent OnClick;
    // What the user did: a click.
    void Click();
};

class TCheckBox : public TWinControl {
public:
    TCheckBox(TWinControl* parent, std::string name, TBounds bounds)
        : TWinControl(ControlKind::CheckBox, parent, std::move(name), bounds) {}
    [[nodiscard]] bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    TNotifyEvent OnClick;
    // What the user did: a click (or Space) that left the box `checked`.
    void UserToggled(bool checked);

private:
    bool checked_ = false;
};

// A drop-down list without text entry whose items are drawn by the list's
// owner (owner-drawn, fixed item height).
class TComboBox : public TWinControl {
public:
    TComboBox(TWinControl* parent, std::string name, TBounds bounds)
        : TWinControl(ControlKind::ComboBox, parent, std::move(name), bounds) {}

    int ItemHeight = 16;

    [[nodiscard]] const std::vector<std::string>& Items() const { return items_; }
    void ClearItems();
    void AddItem(const std::string& item);
    // -1 when nothing is selected.
    [[nodiscard]] int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    TNotifyEvent OnChange;
    // What the user did: picked item `index` from the list.
    void UserSelected(int index);

private:
    std::vector<std::string> items_;
    int itemIndex_ = -1;
};

class TGroupBox : public TWinControl {
public:
    TGroupBox(TWinControl* parent, std::string name, TBounds bounds)
        : TWinControl(ControlKind::GroupBox, parent, std::move(name), bounds) {}
};

class TLabel : public TControl {
public:
    TLabel(TWinControl* parent, std::string name, TBounds bounds)
        : TControl(ControlKind::Label, parent, std::move(name), bounds) {}
};

class TEdit : public TWinControl {
public:
    TEdit(TWinControl* parent, std::string name, TBounds bounds)
        : TWinControl(ControlKind::Edit, parent, std::move(name), bounds) {}

    bool ReadOnly = false;
    int MaxLength = 0;  // 0: no limit

    [[nodiscard]] const std::string& Text() const { return Caption(); }
    void SetText(const std::string& text) { SetCaption(text); }
    void Clear() { SetCaption(""); }
    TKeyPressEvent OnKeyPress;

    // What the user did: typed `key`; returns it as the handler left it.
    char KeyPress(char key);
    // What the user did: the text on screen became `text` (typing, pasting).
    void UserEdited(const std::string& text) { StoreText(text); }
};

// An edit with a label to its left, `spacing` pixels away and centred on the
// edit's height; the label is a sibling in the same parent.
class TLabeledEdit : public TEdit {
public:
    TLabeledEdit(TWinControl* parent, std::string name, TBounds bounds, const std::string& labelCaption,
                 int labelWidth, int labelHeight, int spacing);
    [[nodiscard]] TLabel& EditLabel() const { return *label_; }

private:
    TLabel* label_;
};

}  // namespace qx::widgets
