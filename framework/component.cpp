/*
 * Keeps ownership lists and the connect protocol. Construction joins the owner's list and tells
 * the siblings with opInsert. Destruction frees the owned components, leaves the list and tells
 * the rest with opRemove. SetConnected only records the wish while loading, and Loaded replays it;
 * clients hear changes through SendConnectEvent.
 */
#include "framework/component.h"

#include <algorithm>

namespace corvanta {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) {
    owner_->components_.push_back(this);
    // The newcomer is already in the list, so it is skipped and only the other siblings are told.
    for (TComponent* sibling : owner_->components_)
      if (sibling != this) sibling->Notification(this, opInsert);
  }
}

// Each delete shrinks components_, because the child's destructor removes it from this list, which
// is what ends the loop.
TComponent::~TComponent() {
  // Owned components go first, the last added first.
  while (!components_.empty()) delete components_.back();
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // Siblings are told from a copy, since a Notification handler may change the owner's list.
    const std::vector<TComponent*> others = siblings;
    for (TComponent* sibling : others) sibling->Notification(this, opRemove);
  }
}

void TComponent::EndLoading() {
  loading_ = false;
  Loaded();
}

void TComponent::Notification(TComponent*, TOperation) {}

void TCustomConnection::SetConnected(bool value) {
  if (Loading()) {
    streamedConnected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    // Clients are told after DoConnect and before DoDisconnect, so they always see an open
    // connection.
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  // The flag is cleared before reconnecting, so a second Loaded does nothing.
  if (streamedConnected_) {
    streamedConnected_ = false;
    SetConnected(true);
  }
}

void TCustomConnection::RegisterClient(TConnectionClient* client) {
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TCustomConnection::UnregisterClient(TConnectionClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A copy lets a client register or unregister during ConnectionChanged without upsetting the
  // loop.
  const std::vector<TConnectionClient*> clients = clients_;
  for (TConnectionClient* client : clients) client->ConnectionChanged(connecting);
}

}  // namespace corvanta
