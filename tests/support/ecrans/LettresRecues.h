#pragma once

#include <QString>

// Received letters as a pickup leaves them in a pickup folder: `nombre`
// letters from one sender, numbered from `premier`, each holding the PDF at
// `pdf`. Returns how many were written.
namespace LettresRecues
{
int ecrire(const QString& releve, const QString& pdf, int nombre, qint64 premier = 100000);
// The letter files in the folder, by the session's own naming rule.
int compter(const QString& releve);
} // namespace LettresRecues
