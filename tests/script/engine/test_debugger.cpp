// Debugger hooks: breakpoints by script and line, stepping, pausing, stopping and variables.
#include <script/engine/debugger.h>
#include <script/engine/engine.h>

#include <gtest/gtest.h>

#include <thread>

using namespace zvengine;

namespace {

const char* const KScript =
    "var g: Integer; s: string;\n"        // 1
    "procedure Bump(n: Integer);\n"       // 2
    "begin\n"                             // 3
    "  g := g + n;\n"                     // 4
    "end;\n"                              // 5
    "begin\n"                             // 6
    "  g := 1;\n"                         // 7
    "  Bump(2);\n"                        // 8
    "  s := 'x';\n"                       // 9
    "  Bump(3);\n"                        // 10
    "end.\n";

struct DebuggerHooks : testing::Test {
  TEngine Engine;
  TDebugger Debugger{Engine};
  std::vector<int> Hits;
};

TEST_F(DebuggerHooks, BreakpointsStopAtTheirLineAndShowGlobals) {
  ASSERT_TRUE(Engine.Compile(QString::fromLatin1(KScript), QStringLiteral("Demo.zvm")));
  Debugger.SetBreakpoint(QStringLiteral("demo.zvm"), 9, true);
  QStringList vars;
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    vars = Debugger.Variables();
    Debugger.Resume();
  };
  ASSERT_TRUE(Engine.Run());
  EXPECT_EQ(Hits, std::vector<int>{9});
  EXPECT_EQ(vars, (QStringList{QStringLiteral("g = 3"), QStringLiteral("s = ''")}));
  // the breakpoint survives a recompile
  ASSERT_TRUE(Engine.Compile(QString::fromLatin1(KScript), QStringLiteral("Demo.zvm")));
  Hits.clear();
  ASSERT_TRUE(Engine.Run());
  EXPECT_EQ(Hits, std::vector<int>{9});
  EXPECT_EQ(Engine.GlobalValues().first(), QStringLiteral("g = 6"));
}

TEST_F(DebuggerHooks, StepOverStaysInTheRoutineStepIntoEntersCalls) {
  ASSERT_TRUE(Engine.Compile(QString::fromLatin1(KScript), QStringLiteral("Demo.zvm")));
  Debugger.SetBreakpoint(QStringLiteral("Demo.zvm"), 7, true);
  int steps = 0;
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    ++steps;
    if (steps < 4) Debugger.StepOver();
    else if (steps < 6) Debugger.StepInto();
    else Debugger.Resume();
  };
  ASSERT_TRUE(Engine.Run());
  EXPECT_EQ(Hits, (std::vector<int>{7, 8, 9, 10, 4, 5}));
}

TEST_F(DebuggerHooks, PauseHaltsAtTheNextLine) {
  ASSERT_TRUE(Engine.Compile(QString::fromLatin1(KScript), QStringLiteral("Demo.zvm")));
  Debugger.Pause();
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    EXPECT_TRUE(Debugger.Paused());
    Debugger.Resume();
  };
  ASSERT_TRUE(Engine.Run());
  EXPECT_EQ(Hits, std::vector<int>{7});
}

TEST_F(DebuggerHooks, StopFromAnotherThreadEndsAnEndlessLoop) {
  ASSERT_TRUE(Engine.Compile(QStringLiteral("var i: Integer; begin while True do i := i + 1; end.")));
  TVM* vm = nullptr;
  Engine.OnStart = [&](TVM& v) { vm = &v; };
  std::thread stopper([&] {
    while (!vm) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vm->RequestStop();
  });
  EXPECT_FALSE(Engine.Run());
  stopper.join();
  EXPECT_TRUE(Engine.VM()->Stopped());
}

TEST_F(DebuggerHooks, StopWhilePausedEndsTheRun) {
  ASSERT_TRUE(Engine.Compile(QString::fromLatin1(KScript), QStringLiteral("Demo.zvm")));
  Debugger.SetBreakpoint(QStringLiteral("Demo.zvm"), 8, true);
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    Debugger.Stop();
  };
  EXPECT_FALSE(Engine.Run());
  EXPECT_EQ(Hits, std::vector<int>{8});
  EXPECT_EQ(Engine.GlobalValues().first(), QStringLiteral("g = 1"));
}

} // namespace
