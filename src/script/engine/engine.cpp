#include "engine.h"

namespace zvengine {

TEngine::TEngine() {
  RegisterStdClasses(FHost);
  RegisterBuiltins(FHost);
}

TEngine::~TEngine() = default;

bool TEngine::Compile(const QString& source, const QString& scriptName) {
  if (FRunning) {
    FMessages = {TMessage{TMessage::mkError, 0, 0, QStringLiteral("cannot compile while the script runs")}};
    return false;
  }
  FVM.reset();
  FProg = std::make_unique<TProgram>();
  FProg->ScriptName = scriptName;
  TCompiler compiler(*FProg, FHost, source);
  bool ok = compiler.Compile();
  FMessages = compiler.Messages();
  if (!ok) FProg.reset();
  return ok;
}

bool TEngine::Run() {
  if (FRunning) return false;  // a hook of the run in progress asked for another
  FError = TRuntimeError{};
  if (!FProg) {
    FError.Text = QStringLiteral("nothing compiled");
    return false;
  }
  // requests meant for an earlier run do not reach this one
  FControl.Stop = false;
  FControl.Line = false;
  FVM = std::make_unique<TVM>(*FProg, &FControl);
  FVM->SetBudget(FBudget);
  if (OnStart) OnStart(*FVM);
  bool ok = false;
  FRunning = true;
  try {
    ok = FVM->Run();
  } catch (const std::bad_alloc&) {
    FRunning = false;
    FError.Text = QStringLiteral("Out of memory");
    return false;
  }
  FRunning = false;
  FError = FVM->Error();
  return ok;
}

QStringList TEngine::GlobalValues() const {
  QStringList out;
  if (!FProg || !FVM) return out;
  for (const TGlobal& g : FProg->Globals)
    out << QStringLiteral("%1 = %2").arg(g.Name, FVM->ValueText(g.Type, FVM->Globals()[g.Slot]));
  return out;
}

} // namespace zvengine
