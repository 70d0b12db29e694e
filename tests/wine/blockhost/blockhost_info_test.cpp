// blockhost info: the exports, cycle function and pins of a block library.
#include "blockhost_support.h"

namespace test {
namespace {

TEST_F(Blockhost, InfoShowsExportsCycleFunctionAndPinKinds) {
  const Outcome kelvaro = blockhost("info " + quoted(dll_path("kelvaro.dll")));
  EXPECT_EQ(kelvaro.status, 0u) << kelvaro.err;
  EXPECT_TRUE(has_line(kelvaro.out, "        4  CalculateEx")) << kelvaro.out;
  EXPECT_TRUE(has_line(kelvaro.out, "        1  Configure"));
  // kelvaro has text pins and its cycle function takes text slots; temrix below, with number pins
  // alone, covers the plain three-array form.
  EXPECT_TRUE(
      has_line(kelvaro.out,
               "cycle function: CalculateEx (inputs, outputs, state; text slots on the stack)"));
  // Pins count from 0 in the block's order: IN0 is 0, so $PfadDatei is 1 and /0/1-RST, the fifth
  // input, is 4.
  EXPECT_TRUE(has_line(kelvaro.out, "      1  $PfadDatei        text"));
  EXPECT_TRUE(has_line(kelvaro.out, "      4  /0/1-RST          number, active low"));
  // Outputs count from 0 again: this 3 is an output, while input 3 is /WR.
  EXPECT_TRUE(has_line(kelvaro.out, "      3  $hGesamt          text"));

  const Outcome temrix = blockhost("info " + quoted(dll_path("temrix.dll")));
  EXPECT_EQ(temrix.status, 0u);
  EXPECT_TRUE(has_line(temrix.out, "cycle function: Calculate (inputs, outputs, state)"))
      << temrix.out;
  EXPECT_TRUE(has_line(temrix.out, "      0  hDez              number"));
  // The outputs h, m, s take 0, 1, 2, apart from input hDez at 0.
  EXPECT_TRUE(has_line(temrix.out, "      2  s                 number"));
}

}  // namespace
}  // namespace test
