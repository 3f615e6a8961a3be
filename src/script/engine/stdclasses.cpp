// The standard classes every script sees.
#include "hostapi.h"

#include "program.h"
#include "value.h"
#include "vm.h"

namespace zvengine {

void RegisterStdClasses(THost& host) {
  TClassDef* obj = host.AddClass(QStringLiteral("TObject"), QString());
  host.AddMethod(obj, QStringLiteral("procedure Free;"), [](TCallContext& c) {
    auto* h = static_cast<THostObj*>(c.SelfObject());
    if (h->Borrowed) return;
    for (TClassDef* k = h->Cls; k; k = k->Base)
      if (k->Destroy) {
        k->Destroy(h->Native);
        break;
      }
    h->Freed = true;
    h->Native = nullptr;
  });
  host.AddMethod(obj, QStringLiteral("function ClassName: string;"), [](TCallContext& c) {
    c.Return(c.SelfClass() ? c.SelfClass()->Name : QString());
  });
}

} // namespace zvengine
