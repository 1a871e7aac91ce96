// Two teammates, alice and bob, who trust each other, each with a clone of one bare remote and
// a key folder of their own; alice's messages land in bob's inbox.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kelmo_net/ledger.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "team_fixture.h"

class MessageWaiting : public ::testing::Test, protected team_test::TeamFixture {
protected:
  void SetUp() override {
    alice_ = person("alice", "Alice", "alice@example.com");
    bob_ = person("bob", "Bob", "bob@example.com");
    for (const team_test::Person* p : {&alice_, &bob_}) {
      auto guard = as(*p);
      ASSERT_TRUE(kelmo_net::team::ensure_identity(p->repo));
    }
    for (const team_test::Person* p : {&alice_, &bob_}) {
      auto guard = as(*p);
      ASSERT_TRUE(kelmo_net::team::fetch(p->repo));
    }
  }

  // The id of a message alice sent bob with `text`, once it waits in bob's inbox.
  std::string from_alice(const std::string& text) {
    std::string id;
    {
      auto guard = as(alice_);
      auto sent = kelmo_net::team::send_message(alice_.repo, "bob-example-com", text, "", "",
                                                kelmo_net::ledger::now_secs());
      EXPECT_TRUE(sent.ok()) << (sent ? "" : sent.error().to_string());
      if (sent)
        id = sent->id;
    }
    auto guard = as(bob_);
    EXPECT_TRUE(kelmo_net::team::fetch_messages(bob_.repo));
    return id;
  }

  team_test::Person alice_, bob_;
};
