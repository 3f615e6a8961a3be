// Debugger hooks: breakpoints by script and line, stepping, pausing, stopping and variables.
#include <script/engine/debugger.h>
#include <script/engine/engine.h>

#include <gtest/gtest.h>

#include <atomic>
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

// Loops that stay on one line, also one closed by a conditional jump, end at a stop from another
// thread; the stopper needs no pointer to the VM.
TEST_F(DebuggerHooks, StopFromAnotherThreadEndsOneLineLoops) {
  const char* const loops[] = {
    "var i: Integer; begin while True do i := i + 1; end.",
    "begin while True do; end.",
    "begin repeat until False; end.",
    "var i: Integer; begin repeat i := i + 1 until i < 0; end.",
  };
  for (const char* source : loops) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(Engine.Compile(QString::fromLatin1(source)));
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      for (int k = 0; k < 20 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      while (!done) {
        Debugger.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    Engine.Run();
    done = true;
    stopper.join();
    EXPECT_TRUE(Engine.VM()->Stopped());
  }
}

// A pause from another thread halts a loop that never leaves its line, at that line.
TEST_F(DebuggerHooks, PauseFromAnotherThreadHaltsAOneLineLoop) {
  ASSERT_TRUE(Engine.Compile(QStringLiteral("var i: Integer;\nbegin\n  i := 1;\n  while True do;\nend.")));
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    Debugger.Stop();
  };
  std::thread pauser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Debugger.Pause();
  });
  EXPECT_FALSE(Engine.Run());
  pauser.join();
  EXPECT_EQ(Hits, std::vector<int>{4});
  EXPECT_TRUE(Engine.VM()->Stopped());
}

// A breakpoint on a one-line loop halts at every pass.
TEST_F(DebuggerHooks, BreakpointInAOneLineLoopHaltsEachPass) {
  ASSERT_TRUE(Engine.Compile(QStringLiteral("var g, i: Integer;\nbegin\n  for i := 1 to 3 do g := g + i;\nend."),
                             QStringLiteral("Loop.zvm")));
  Debugger.SetBreakpoint(QStringLiteral("Loop.zvm"), 3, true);
  QStringList seen;
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    seen << Debugger.Variables().first();
    Debugger.Resume();
  };
  ASSERT_TRUE(Engine.Run());
  EXPECT_EQ(Hits, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("g = 0"), QStringLiteral("g = 1"), QStringLiteral("g = 3")}));
}

// Requests between runs and recompiles touch no freed VM or program; a compile asked for from a
// hook of the running program is refused.
TEST_F(DebuggerHooks, RecompileBetweenAndDuringRuns) {
  ASSERT_TRUE(Engine.Compile(QString::fromLatin1(KScript), QStringLiteral("Demo.zvm")));
  ASSERT_TRUE(Engine.Run());
  ASSERT_TRUE(Engine.Compile(QString::fromLatin1(KScript), QStringLiteral("Demo.zvm")));
  Debugger.StepOver();  // before the run: halts at its first line
  bool refused = false;
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    refused = !Engine.Compile(QStringLiteral("begin end."));
    Debugger.Resume();
  };
  ASSERT_TRUE(Engine.Run());
  EXPECT_EQ(Hits, std::vector<int>{7});
  EXPECT_TRUE(refused);
  EXPECT_EQ(Engine.GlobalValues().first(), QStringLiteral("g = 6"));
}

// The run-time error names the faulty statement's row and column, the routine and the position
// of the instruction that failed.
TEST_F(DebuggerHooks, RuntimeErrorPosition) {
  ASSERT_TRUE(Engine.Compile(QStringLiteral(
      "var a: array of Integer;\n"
      "procedure Fill(n: Integer);\n"
      "begin\n"
      "  SetLength(a, 2);\n"
      "  a[n] := 1;\n"
      "end;\n"
      "begin\n"
      "  Fill(1);\n"
      "  Fill(5);\n"
      "end.")));
  EXPECT_FALSE(Engine.Run());
  const TRuntimeError& e = Engine.RuntimeError();
  EXPECT_EQ(e.Row, 5);
  EXPECT_EQ(e.Col, 3);
  EXPECT_EQ(e.Proc, 1);
  ASSERT_GE(e.Pos, 0);
  const TProto& fill = *Engine.Program()->Protos[size_t(e.Proc)];
  ASSERT_LT(size_t(e.Pos), fill.Code.size());
  EXPECT_EQ(fill.Code[size_t(e.Pos)].Op, opELEMP);  // the element of a global is reached by pointer
  EXPECT_EQ(e.ToString(), QStringLiteral("[Runtime error] (5:3): Out of range"));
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

namespace {

// A host that only wants its events let through gets idle calls while the run stays untraced;
// a pause asked for from there halts at the next line, and a stop ends even a one-line loop.
TEST_F(DebuggerHooks, IdleCallsWithoutTracing) {
  ASSERT_TRUE(Engine.Compile(QStringLiteral("var i: Integer;\nbegin\n  while True do i := i + 1;\nend."), QStringLiteral("Idle.zvm")));
  Engine.SetIdleInterval(5);
  int idles = 0;
  int lines = 0;
  Debugger.OnBreak = [&](int line) {
    Hits.push_back(line);
    Debugger.Resume();
  };
  Engine.OnIdle = [&] {
    ++idles;
    if (idles == 2) Debugger.Pause();
    if (idles == 4) Debugger.Stop();
  };
  Engine.OnStart = [&, attach = Engine.OnStart](TVM& vm) {
    attach(vm);
    auto line = vm.OnLine;
    vm.OnLine = [&lines, line](const TLineEvent& e) {
      ++lines;
      line(e);
    };
  };
  EXPECT_FALSE(Engine.Run());
  EXPECT_TRUE(Engine.VM()->Stopped());
  EXPECT_EQ(idles, 4);
  EXPECT_EQ(Hits, std::vector<int>{3});
  EXPECT_EQ(lines, 1);  // only the pause's line: the loop ran untraced
}

} // namespace
