// zvmrun [/datafolder=DIR] FILE [params]: compiles and runs a macro without windows.
#include <app/settings.h>
#include <app/singleinstance.h>
#include <app/startoptions.h>
#include <commands/expression.h>
#include <korvel/formatsettings.h>

#include <script/api/globalfunctions.h>
#include <script/api/zvapp.h>
#include <script/api/zvtodo.h>
#include <tools/todo/todolist.h>
#include <tools/toolservices.h>
#include <script/host/scriptglobals.h>
#include <script/engine/engine.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>

#include <cstdio>

namespace {

constexpr qint64 KMaxSourceBytes = 16 * 1024 * 1024;

void Print(const QString& s) {
  QByteArray b = s.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

// Macros are UTF-8 here, or Windows-1252 written on the old platform.
QString Decode(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(bytes);
  if (!utf8.hasError()) return s;
  QStringDecoder cp1252("windows-1252");
  if (cp1252.isValid()) return cp1252(bytes);
  return QString::fromLatin1(bytes);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  korvel::SetLanguageFormat(korvel::lfGerman);
  QStringList args = app.arguments();
  bool disasm = false;
  if (args.size() > 1 && args[1] == QLatin1String("--disassemble")) {
    disasm = true;
    args.removeAt(1);
  }
  // The data folder of the program's SmartPad, as the program takes it.
  std::optional<QString> dataFolder;
  const QString dataSwitch = QStringLiteral("/datafolder=");
  while (args.size() > 1 && args[1].startsWith(dataSwitch, Qt::CaseInsensitive)) {
    dataFolder = args[1].mid(dataSwitch.size()).trimmed();
    args.removeAt(1);
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: zvmrun [--disassemble] [/datafolder=DIR] FILE.zvm [params]\n");
    return 3;
  }
  QFile file(args[1]);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "zvmrun: cannot read '%s': %s\n", qPrintable(args[1]), qPrintable(file.errorString()));
    return 3;
  }
  if (file.size() > KMaxSourceBytes) {
    std::fprintf(stderr, "zvmrun: '%s' is larger than %lld bytes\n", qPrintable(args[1]), KMaxSourceBytes);
    return 3;
  }
  QString source = Decode(file.readAll());

  zvengine::TEngine engine;
  zvengine::THost& host = engine.Host();
  host.AddFunction(QStringLiteral("procedure WriteLn(S: string);"), [](zvengine::TCallContext& c) {
    Print(c.Str(0) + QLatin1Char('\n'));
  });
  // No windows here: messages go to standard output, debug output to standard error.
  ziven::TGlobalFunctionServices services;
  services.MessageOutput = [](const QString& text) { Print(text + QLatin1Char('\n')); };
  services.DebugOutput = [](const QString& text) {
    std::fflush(stdout);
    QByteArray b = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  };
  ziven::RegisterGlobalFunctions(host, services);
  QStringList params = args.mid(2);
  // The program's classes and the ten global objects; ZVApp.CommandLine.Params holds the
  // parameters joined by blanks, as typed behind a command.
  ziven::TDialogServices dialogs;
  dialogs.Unavailable = QStringLiteral("dialogs are not available in zvmrun");
  // The program's own SmartPad and to-do list: handed to the program while it runs, else
  // worked on in its files.
  ziven::TToolServices& tools = ziven::ToolServices();
  tools.ProgramName = QStringLiteral("ziven");
  tools.DataFolder = ziven::ResolveDataFolder(dataFolder);
  // Read only: the SmartPad's date line follows the program's setting.
  ziven::TSettings settings(ziven::TSettings::ConfigFileName(tools.DataFolder, tools.ProgramName), QString());
  settings.Load();
  tools.Settings = &settings;
  ziven::TZVToDoList toDo;
  toDo.Load();
  ziven::TSystemServices system;
  system.NoWindows = true;
  system.ToDoList = &toDo;
  system.HandOver = [](const ziven::TMacroRequest& request) {
    QString error;
    switch (ziven::TSingleInstance::SendMacroRequest(request, &error)) {
      case ziven::TSingleInstance::hoNotRunning: return false;
      case ziven::TSingleInstance::hoDone: return true;
      case ziven::TSingleInstance::hoFailed: break;
    }
    throw ziven::EZVError(error);
  };
  system.ProgramRunning = [] { return ziven::TSingleInstance::Running(); };
  ziven::TTextServices text;
  text.SmartPadInsert = [&system](const QString& entry) { ziven::AddToSmartPad(&system, entry, true); };
  text.ToDoAdd = [data = ziven::todoscript::TToDoData::Program(toDo, nullptr, system.HandOver, system.ProgramRunning)](
                     const QString& entry, int priority) { data->AddItem(entry, priority); };
  ziven::TScriptGlobals globals(system, text, dialogs);
  globals.Register(host);
  ziven::SetFormulaRecorder([&globals](const QString& key, long double sum) { globals.RecordFormula(key, sum); });
  globals.PrepareCommandLine(params.join(QLatin1Char(' ')));
  host.AddFunction(QStringLiteral("function ParamCount: Integer;"), [params](zvengine::TCallContext& c) {
    c.Return(int64_t(params.size()));
  });
  host.AddFunction(QStringLiteral("function ParamStr(Index: Integer): string;"), [params](zvengine::TCallContext& c) {
    int64_t i = c.Int(0);
    c.Return(i >= 1 && i <= params.size() ? params[int(i - 1)] : QString());
  });

  if (!engine.Compile(source, args[1])) {
    for (const auto& m : engine.Messages()) Print(m.ToString() + QLatin1Char('\n'));
    return 1;
  }
  // warnings and hints of a program that compiled stay out of its own output
  for (const auto& m : engine.Messages()) {
    QByteArray b = (m.ToString() + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  }
  if (disasm) Print(engine.Disassemble());
  bool ok = engine.Run();
  std::fflush(stdout);
  if (!ok) {
    Print(engine.RuntimeError().ToString() + QLatin1Char('\n'));
    std::fflush(stdout);
    return 2;
  }
  return 0;
}
