#pragma once

#include <gtest/gtest.h>

#include "support/agent_process.h"
#include "support/raw_http.h"

namespace dorvek::test {

/// One built agent serving on 127.0.0.1:9095 (background mode) for every test of a suite.
class SharedAgent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(port_accepts(9095)) << "something already listens on 9095";
        agent_ = new AgentProcess({"-b"});
        ASSERT_TRUE(agent_->wait_until_serving());
    }
    static void TearDownTestSuite() {
        delete agent_;
        agent_ = nullptr;
    }
    inline static AgentProcess* agent_ = nullptr;
};

}  // namespace dorvek::test
