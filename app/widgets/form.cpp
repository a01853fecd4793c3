/*
 * Connects a form's logic to its window through the FormPeer side of its peer. Without a peer the
 * calls keep the form's own state and do nothing else.
 */
#include "app/widgets/form.h"

#include "app/widgets/application.h"

namespace qx::widgets {

TForm::TForm(TApplication& owner, std::string className, std::string name)
    : TWinControl(ControlKind::Form, nullptr, std::move(name), {}), owner_(owner), className_(std::move(className)) {}

// The windows go while the form is still whole, so no message reaches a
// half-destroyed form.
TForm::~TForm() { DetachPeers(); }

void TForm::Show() {
    // Realize comes before OnShow, so properties the handler sets reach existing windows, and the
    // window becomes visible with them already applied.
    owner_.Backend().Realize(*this);
    if (OnShow) OnShow(this);
    showing_ = true;
    if (auto* peer = dynamic_cast<FormPeer*>(Peer())) peer->ShowWindow();
}

void TForm::Dispatch(TMessage& message) { DefaultHandler(message); }

void TForm::DefaultHandler(TMessage& message) {
    if (auto* peer = dynamic_cast<FormPeer*>(Peer())) peer->DefaultHandler(message);
}

void TForm::SetTimer(std::uintptr_t id, std::uint32_t ms) {
    // Recorded with or without a peer, so TimerRunning answers on every backend.
    timers_.insert(id);
    if (auto* peer = dynamic_cast<FormPeer*>(Peer())) peer->SetTimer(id, ms);
}

void TForm::KillTimer(std::uintptr_t id) {
    timers_.erase(id);
    if (auto* peer = dynamic_cast<FormPeer*>(Peer())) peer->KillTimer(id);
}

}  // namespace qx::widgets
