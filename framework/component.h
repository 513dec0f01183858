// TComponent: owner, name, owned components and removal notification; and
// TCustomConnection, the connection base class of database components.
//
// An owner holds its components and destroys them with itself, the last
// added first. A component being destroyed tells the other components of its
// owner through Notification(component, opRemove), so that references to it
// can be cleared. Loading from stored settings is bracketed by
// BeginLoading() / EndLoading(); EndLoading calls Loaded(). One thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/object.h"

namespace corvanta {

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  // Inserts itself into owner's components when owner is given.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[static_cast<std::size_t>(index)]; }

  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  void EndLoading();

  // Told about a component of the same owner that is being inserted or
  // removed.
  virtual void Notification(TComponent* component, TOperation operation);

 protected:
  // Runs when loading has ended.
  virtual void Loaded() {}

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;  // owned
  bool loading_ = false;
};

// A user of a connection (a data set) that is told when the connection opens
// or closes, and can be closed by it.
class TConnectionClient {
 public:
  virtual ~TConnectionClient() = default;
  virtual void ConnectionChanged(bool connected) = 0;
  virtual void CloseForConnection() = 0;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TCustomConnection : public TComponent {
 public:
  using TComponent::TComponent;

  bool Connected() const { return GetConnected(); }
  // While loading only remembers the wish; carried out when loading ends.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

  void RegisterClient(TConnectionClient* client);
  void UnregisterClient(TConnectionClient* client);
  int DataSetCount() const { return static_cast<int>(clients_.size()); }
  TConnectionClient* DataSets(int index) const { return clients_[static_cast<std::size_t>(index)]; }

 protected:
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual bool GetConnected() const = 0;
  void Loaded() override;

 private:
  void SendConnectEvent(bool connecting);

  bool loginPrompt_ = false;
  bool streamedConnected_ = false;
  std::vector<TConnectionClient*> clients_;
};

}  // namespace corvanta
