// The PDF finishing's side in the program: the work itself is done by the
// module folivra_pdf.so (qpdf_finish.cpp with qpdf), loaded with the first
// export, so that start-up never loads qpdf.
#include "core/pdf/pdf_finish.h"
#include "core/store/modules.h"

namespace pdf {

QByteArray finish(const QByteArray& pdf, const std::vector<QStringList>& page_texts, const Info& info) {
  using Entry = bool (*)(const QByteArray*, const std::vector<QStringList>*, const Info*, QByteArray*, std::string*);
  Entry entry = nullptr;
  try {
    entry = store::library_function<Entry>(
        store::own_module(QStringLiteral("folivra_pdf.so"), QStringLiteral("PDF 组件 folivra_pdf.so")),
        "folivra_finish_pdf");
  } catch (const store::ModuleMissing& e) {
    throw PdfError(e.what());
  }
  QByteArray out;
  std::string error;
  if (!entry(&pdf, &page_texts, &info, &out, &error)) throw PdfError(error);
  return out;
}

}  // namespace pdf
