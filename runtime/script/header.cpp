#include "../rt.h"

LoadedScript gScript;
