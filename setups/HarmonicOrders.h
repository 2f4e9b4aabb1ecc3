#pragma once
// Labels of harmonic orders in the VQM editor and the harmonics selection dialog,
// and their inverses. Voltage tables: index 0 THD, index n order n. Current tables:
// index 0 THD, 1 DC, index n order n - 1.
#include <QString>

namespace tw {

// "Thd", "1st", "2nd", "3rd", then "%dth" of the index (21 gives "21th").
QString HarmonicOrderName(int index);
// "Thd", "DC", "1st", "2nd", "3rd", then "%dth" of the index minus 1.
QString HarmonicOrderNameDC(int index);
// "T..." gives 0; otherwise the digits among all characters but the last, read as
// a number.
int HarmonicLabelToOrder(const QString &label);
// "T..." gives 0, "D..." 1; otherwise the number as above, plus 1.
int HarmonicLabelToOrderDC(const QString &label);

} // namespace tw
