// The plug-in kit's header against the runtime's own numbers: plug-ins are
// built against plugin/satchel_plugin.h alone, so each number it names must
// be the one the runtime uses. The build fails when one drifts.
#include <gtest/gtest.h>

#include "../../format/records.h"
#include "../../plugin/satchel_plugin.h"
#include "base/state.h"

// The kit's enums and the format's are different types: compare the numbers.
constexpr bool Same(int kit, int runtime) { return kit == runtime; }

static_assert(Same(SATCHEL_FLAG_ALL_USERS, RF_ALL_USERS), "flag index of the shell context");
static_assert(Same(SATCHEL_FLAG_ERROR, RF_ERROR), "flag index of the error count");
static_assert(Same(SATCHEL_FLAG_SILENT, RF_SILENT), "flag index of the silent mode");
static_assert(Same(SATCHEL_FLAG_EXIT_CODE, RF_EXIT_CODE), "flag index of the exit code");
static_assert(Same(SATCHEL_FLAG_COUNT, RF_COUNT), "size of the flag table");
static_assert(Same(SATCHEL_VAR_INSTDIR, VAR_INSTDIR) && Same(SATCHEL_VAR_OUTDIR, VAR_OUTDIR) &&
                  Same(SATCHEL_VAR_EXEDIR, VAR_EXEDIR) && Same(SATCHEL_VAR_TEMP, VAR_TEMP),
              "role variables");
static_assert(Same(SATCHEL_VAR_COUNT, VAR_COUNT) && Same(SATCHEL_TEXT_SIZE, TEXT_SIZE), "the variables' table");

namespace {

// A plug-in reaches a variable through the kit's helper from the table's
// first entry: it must land on the runtime's own variable.
TEST(PluginKit, VariablesAddressTheRuntimesTable) {
  for (int n : {0, (int)SATCHEL_VAR_INSTDIR, (int)SATCHEL_VAR_OUTDIR, (int)SATCHEL_VAR_EXEDIR, (int)SATCHEL_VAR_TEMP,
                VAR_COUNT - 1})
    EXPECT_EQ(gVars[n], SatchelVariable(gVars[0], SATCHEL_TEXT_SIZE, n)) << n;
}

}  // namespace
