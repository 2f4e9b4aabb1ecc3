#include "link/Read.h"
#include "link/VeskComm.h"
