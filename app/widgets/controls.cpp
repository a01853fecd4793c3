/*
 * Holds control state and passes each change made by code to the attached peer, if there is one.
 * Setters store the value first and then call Changed, because the peer reads the new value back
 * from the control. The methods for user actions go the other way: they store what the screen
 * already shows and start the handler without telling the peer.
 */
#include "app/widgets/controls.h"

namespace qx::widgets {

TControl::TControl(ControlKind kind, TWinControl* parent, std::string name, TBounds bounds)
    : kind_(kind), parent_(parent), name_(std::move(name)), bounds_(bounds) {}

TControl::~TControl() = default;

void TControl::SetCaption(const std::string& text) {
    text_ = text;
    Changed(Property::Text);
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Changed(Property::Enabled);
}

const TFont& TControl::Font() const {
    static const TFont systemFont{};
    if (ownFont_) return *ownFont_;
    return parent_ ? parent_->Font() : systemFont;
}

void TControl::SetFont(const TFont& font) {
    ownFont_ = std::make_unique<TFont>(font);
    Changed(Property::Font);
}

void TControl::SetFontColor(TColor color) {
    // Works on a copy, since Font() may return the parent's font or the shared system font;
    // SetFont then makes the copy the control's own.
    TFont font = Font();
    font.Color = color;
    SetFont(font);
}

void TControl::Changed(Property what) {
    if (peer_) peer_->Changed(what);
}

// Runs before children_ is destroyed, so the peers of the whole subtree go while the child
// controls still exist.
TWinControl::~TWinControl() { DetachPeers(); }

void TWinControl::DetachPeers() {
    for (auto& child : children_) {
        if (auto* container = dynamic_cast<TWinControl*>(child.get())) {
            container->DetachPeers();
        } else {
            child->DetachPeer();
        }
    }
    DetachPeer();
}

void TButton::Click() {
    if (OnClick) OnClick(this);
}

void TCheckBox::SetChecked(bool checked) {
    checked_ = checked;
    Changed(Property::Checked);
}

void TCheckBox::UserToggled(bool checked) {
    checked_ = checked;
    if (OnClick) OnClick(this);
}

void TComboBox::ClearItems() {
    items_.clear();
    itemIndex_ = -1;
    Changed(Property::Items);
}

void TComboBox::AddItem(const std::string& item) {
    items_.push_back(item);
    Changed(Property::Items);
}

void TComboBox::SetItemIndex(int index) {
    // An index outside the list becomes -1: with 3 items, 2 is kept and 3 is not.
    itemIndex_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    Changed(Property::ItemIndex);
}

void TComboBox::UserSelected(int index) {
    itemIndex_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    if (OnChange) OnChange(this);
}

char TEdit::KeyPress(char key) {
    if (OnKeyPress) OnKeyPress(this, key);
    return key;
}

namespace {

TBounds LabelBounds(TBounds edit, int width, int height, int spacing) {
    // An edit at left 100, top 20, height 21 with a label of 50 by 13 and spacing 3 puts the label
    // at left 47, top 24.
    return {edit.Left - width - spacing, edit.Top + (edit.Height - height) / 2, width, height};
}

}  // namespace

TLabeledEdit::TLabeledEdit(TWinControl* parent, std::string name, TBounds bounds, const std::string& labelCaption,
                           int labelWidth, int labelHeight, int spacing)
    : TEdit(parent, name, bounds) {
    label_ = parent->Add<TLabel>(name + "SubLabel", LabelBounds(bounds, labelWidth, labelHeight, spacing));
    label_->SetCaption(labelCaption);
}

}  // namespace qx::widgets
