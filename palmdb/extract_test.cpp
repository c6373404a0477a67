#include "palmdb/extract.h"
