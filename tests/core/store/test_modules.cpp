// Libraries loaded on first use: what the user is told when one is missing,
// and that a present one stays loaded.
#include <gtest/gtest.h>

#include <QDir>
#include <string>

#include "core/store/modules.h"
#include "core/store/paths.h"

using namespace store;

namespace {

std::string missing_message(const Library& library, const char* symbol) {
  try {
    library_symbol(library, symbol);
  } catch (const ModuleMissing& e) {
    return e.what();
  }
  return {};
}

TEST(Modules, AMissingModuleOrFunctionSaysWhatIsMissingAndWhere) {
  const struct {
    Library library;
    const char* symbol;
    std::vector<std::string> said;
  } cases[] = {
      {own_module("folivra_nothing.so", "测试组件"), "anything", {"缺少测试组件", "folivra_nothing.so"}},
      {own_module("folivra_pdf.so", "PDF 组件"), "no_such_entry", {"缺少PDF 组件", "no_such_entry"}},
      {{"folivra_no_such_system_library", 7, "某客户端库"}, "anything", {"缺少某客户端库", "folivra_no_such"}},
  };
  for (const auto& c : cases) {
    const std::string said = missing_message(c.library, c.symbol);
    ASSERT_FALSE(said.empty()) << c.library.file.toStdString();
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << said;
  }
}

TEST(Modules, TheProgramsModulesAreFoundAndStayLoaded) {
  const Library pdf = own_module("folivra_pdf.so", "PDF 组件");
  EXPECT_EQ(pdf.file, QDir(module_dir()).filePath("folivra_pdf.so"));
  void* entry = library_symbol(pdf, "folivra_finish_pdf");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(library_symbol(pdf, "folivra_finish_pdf"), entry);
  // A failed lookup of another function leaves the module usable.
  EXPECT_THROW(library_symbol(pdf, "no_such_entry"), ModuleMissing);
  EXPECT_EQ(library_symbol(pdf, "folivra_finish_pdf"), entry);
}

}  // namespace
