#include "link/VeskComm.h"
