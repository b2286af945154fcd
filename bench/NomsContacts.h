#pragma once

// The names and towns of the contact benchmarks' books. They repeat as in a
// real book: one contact in 80 is a Dupont of Lyon.

#include <QString>
#include <QStringList>

namespace NomsContacts
{
inline const QStringList NOMS = {QStringLiteral("Dupont"),  QStringLiteral("Martin"), QStringLiteral("Lefèvre"),
                                 QStringLiteral("Garçon"),  QStringLiteral("Bœuf"),   QStringLiteral("Côté"),
                                 QStringLiteral("Bernard"), QStringLiteral("Petit"),  QStringLiteral("Durand"),
                                 QStringLiteral("Moreau")};
inline const QStringList PRENOMS = {QStringLiteral("Éloïse"), QStringLiteral("Hélène"), QStringLiteral("François"),
                                    QStringLiteral("Zoé"),    QStringLiteral("Noël"),   QStringLiteral("Chloé"),
                                    QStringLiteral("Jérôme")};
inline const QStringList COMMUNES = {QStringLiteral("Lyon"),     QStringLiteral("Paris"),
                                     QStringLiteral("Nîmes"),    QStringLiteral("Besançon"),
                                     QStringLiteral("Orléans"),  QStringLiteral("Saint-Étienne"),
                                     QStringLiteral("Rennes"),   QStringLiteral("Lille")};
} // namespace NomsContacts
