// Compiles arbitrary text as a macro and, when it compiles, runs it with a budget of loop passes
// and calls. Routines that touch files are replaced by ones that raise.
#include <script/engine/engine.h>

#include <cstddef>
#include <cstdint>

namespace {

void DisableFiles(zvengine::THost& host) {
  auto refuse = [](zvengine::TCallContext& c) { c.Raise(QStringLiteral("files are off while fuzzing")); };
  const char* const targets[][2] = {
    {"TStrings", "LoadFromFile"}, {"TStrings", "SaveToFile"}, {"TMemoryStream", "LoadFromFile"},
    {"TMemoryStream", "SaveToFile"}, {"TFileStream", "Create"},
  };
  for (auto& t : targets)
    if (zvengine::TClassDef* c = host.Class(QLatin1String(t[0])))
      if (zvengine::TMethodDef* m = c->FindMethod(QLatin1String(t[1]))) m->Fn = refuse;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  zvengine::TEngine engine;
  DisableFiles(engine.Host());
  engine.Host().AddFunction(QStringLiteral("procedure WriteLn(S: string);"), [](zvengine::TCallContext&) {});
  engine.SetBudget(200000);
  QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  if (engine.Compile(source)) engine.Run();
  return 0;
}
