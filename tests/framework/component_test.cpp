/*
 * Checks how components handle ownership and connections. Recorder logs its own destruction and
 * every removal notice it receives, so one shared log shows the order in which an owner frees its
 * children and which siblings hear of each removal. FakeConnection and Client write the connect
 * hooks and the client callbacks into the connection's own log, so events, hooks and client
 * notices around Open and Close can be compared as one ordered list.
 */
#include "framework/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta {
namespace {

class Recorder : public TComponent {
 public:
  Recorder(TComponent* owner, std::string name, std::vector<std::string>& log) : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  // This runs before the base destructor, so destroy b is logged before the siblings are told that
  // b goes.
  ~Recorder() override { log_.push_back("destroy " + Name()); }
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove) log_.push_back(Name() + " told " + component->Name() + " goes");
  }

 private:
  std::vector<std::string>& log_;
};

TEST(Component, OwnerDestroysLastFirstAndSiblingsHearOfRemoval) {
  std::vector<std::string> log;
  {
    TComponent owner(nullptr);
    new Recorder(&owner, "a", log);
    auto* b = new Recorder(&owner, "b", log);
    new Recorder(&owner, "c", log);
    EXPECT_EQ(3, owner.ComponentCount());
    // Deleting a child directly takes it out of its owner's list and tells the remaining children.
    delete b;
    EXPECT_EQ(2, owner.ComponentCount());
  }
  // At the end of the scope the owner frees the remaining children in reverse order of creation: c
  // before a, and a still hears that c goes.
  EXPECT_EQ((std::vector<std::string>{"destroy b", "a told b goes", "c told b goes", "destroy c", "a told c goes",
                                      "destroy a"}),
            log);
}

class FakeConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  std::vector<std::string> log;
  bool open = false;

 protected:
  void DoConnect() override {
    log.push_back("connect");
    open = true;
  }
  void DoDisconnect() override {
    log.push_back("disconnect");
    open = false;
  }
  bool GetConnected() const override { return open; }
};

class Client : public TConnectionClient {
 public:
  explicit Client(std::vector<std::string>& log) : log_(log) {}
  void ConnectionChanged(bool connected) override { log_.push_back(connected ? "client on" : "client off"); }
  void CloseForConnection() override {}

 private:
  std::vector<std::string>& log_;
};

TEST(CustomConnection, EventsAndClientsInOrderAndNothingForTheCurrentValue) {
  FakeConnection connection(nullptr);
  Client client(connection.log);
  connection.RegisterClient(&client);
  // Each of the four events is given a handler that logs that event's own name.
  for (auto* event : {&connection.BeforeConnect, &connection.AfterConnect, &connection.BeforeDisconnect,
                      &connection.AfterDisconnect}) {
    const std::string name = event == &connection.BeforeConnect    ? "before connect"
                             : event == &connection.AfterConnect   ? "after connect"
                             : event == &connection.BeforeDisconnect ? "before disconnect"
                                                                     : "after disconnect";
    *event = [&connection, name](TObject*) { connection.log.push_back(name); };
  }
  connection.Open();
  // Opening a connection that is already open, or closing one that is already closed, logs
  // nothing.
  connection.Open();
  connection.Close();
  connection.Close();
  // When opening, the client hears of the change after the connect hook runs; when closing, it
  // hears before the disconnect hook runs.
  EXPECT_EQ((std::vector<std::string>{"before connect", "connect", "client on", "after connect",
                                      "before disconnect", "client off", "disconnect", "after disconnect"}),
            connection.log);
}

TEST(CustomConnection, StoredConnectedWaitsForTheEndOfLoading) {
  FakeConnection connection(nullptr);
  connection.BeginLoading();
  // While loading, setting Connected only stores the value, and EndLoading applies it.
  connection.SetConnected(true);
  EXPECT_FALSE(connection.Connected());
  connection.EndLoading();
  EXPECT_TRUE(connection.Connected());
}

}  // namespace
}  // namespace corvanta
