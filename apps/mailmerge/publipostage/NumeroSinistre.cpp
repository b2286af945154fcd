/*
 * Reads the claim number of one letter. The setting is split on commas into a rectangle and a
 * keyword, and the text inside that rectangle on the first page is read. The first word after the
 * keyword becomes the title.
 */
#include "publipostage/NumeroSinistre.h"

#include "publipostage/PDFFichier.h"

#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/Parseur.h"
#include "outils/Trace.h"

#include <QRect>
#include <QStringList>

void NumeroSinistre::extraire(const QString& cheminCourrier, MetaDonnees* meta, const QString& titreInitial)
{
    const QStringList parties =
        ConfigurationQuorvane::getParametre(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE, 2).split(u',');
    // For example, "100,50,200,40,Sinistre" gives a 200×40 rectangle at (100,50) and the keyword
    // "Sinistre".
    if (parties.size() != 5)
        return;

    // Every letter starts from the generation's title: the record is shared by
    // the whole batch.
    meta->setTitre(titreInitial);

    PDFFichier pdf(cheminCourrier);
    const QRect rectangle(Parseur::atoi(parties.at(0)), Parseur::atoi(parties.at(1)), Parseur::atoi(parties.at(2)),
                          Parseur::atoi(parties.at(3)));
    const QString texte = pdf.texteDansRectangle(0, rectangle);
    const QString& motClef = parties.at(4);
    const qsizetype position = texte.indexOf(motClef, 0, Qt::CaseSensitive);
    if (position < 0) {
        Trace::tracer(QStringLiteral("Mot clef introuvable"));
        return;
    }
    // `split` always returns at least one element, so `at(0)` is safe: it is the first word, or
    // empty when nothing follows the keyword.
    const QStringList mots = texte.mid(position + motClef.size()).simplified().split(u' ');
    meta->setTitre(mots.at(0));
    Trace::tracer(QStringLiteral("Numéro de sinistre trouvé :") + meta->getTitre());
}
