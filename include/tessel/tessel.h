// Tessel: the import/export component of an IEC 61131-3 programming workbench.
// One include for hosts and editors: COM basics, RAII holders, the type library's
// interfaces, the document object model, the host seam and the component's file writing.
#pragma once

#include "tessel/com.h"
#include "tessel/comptr.h"
#include "tessel/files.h"
#include "tessel/host.h"
#include "tessel/interfaces.h"
#include "tessel/xmldom.h"
#include "tessel/about.h"
#include "tessel/work_area.h"
