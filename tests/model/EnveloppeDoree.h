#pragma once

// The golden byte image of an envelope shared by the envelope tests: a
// registered letter numbered 123456 from Paul Martin to Marie Durand, with a
// successful e-mail notification, a letter and one attachment, the MSN number
// "MSN-0042", two states and no proof. Natures 10 and 11 add the prepaid-return
// tail.

#include <QByteArray>
#include <QDataStream>
#include <QString>

namespace EnveloppeDoree
{
// Version, numbers and level; the nature follows.
inline const QByteArray TETE = QByteArray::fromHex(
    "000000100032002e0034002e0035002e00330036"                          // program version
    "000000000001e240"                                                  // numero
    "000000000001e240"                                                  // numeroParent
    "0000001e"                                                          // niveauService RECOMMANDE
);

// From the sender to the print information.
inline const QByteArray CORPS = QByteArray::fromHex(
    "00000007"                                                          // expediteur idAbonne
    "00000001"                                                          // expediteur type
    "0000000c004d0061007200740069006e"                                  // expediteur nom
    "00000012004400750070006f006e0074002000530041"                      // expediteur entreprise
    "ffffffff"                                                          // expediteur fonction
    "00000008005000610075006c"                                          // expediteur prenom
    "00000020003100200072007500650020006400650020006c0061002000500061"  // expediteur adresseL1
    "00690078"
    "ffffffff"                                                          // expediteur adresseL2
    "0000000a00500061007200690073"                                      // expediteur commune
    "0000000a00370035003000300032"                                      // expediteur cp
    "ffffffff"                                                          // expediteur telSecondaire
    "000000140030003100300032003000330030003400300035"                  // expediteur telPrincipal
    "0000002c007000610075006c002e006d0061007200740069006e004000650078"  // expediteur email
    "0065006d0070006c0065002e00660072"
    "ffffffff"                                                          // expediteur fax
    "00000001"                                                          // expediteur civilite
    "00"                                                                // expediteur normalisee
    "ffffffff"                                                          // expediteur complementNom
    "ffffffff"                                                          // expediteur complementAdresse
    "00000000ffffffffff"                                                // expediteur dateNaissance
    "0000000c004600720061006e00630065"                                  // expediteur pays
    "00000000"                                                          // expediteur options
    "ffffffff"                                                          // destinataireEnrichi idAbonne
    "00000002"                                                          // destinataireEnrichi type
    "0000000c0044007500720061006e0064"                                  // destinataireEnrichi nom
    "ffffffff"                                                          // destinataireEnrichi entreprise
    "ffffffff"                                                          // destinataireEnrichi fonction
    "0000000a004d0061007200690065"                                      // destinataireEnrichi prenom
    "00000022003300200070006c006100630065002000420065006c006c00650063"  // destinataireEnrichi adresseL1
    "006f00750072"
    "ffffffff"                                                          // destinataireEnrichi adresseL2
    "00000008004c0079006f006e"                                          // destinataireEnrichi commune
    "0000000a00360039003000300032"                                      // destinataireEnrichi cp
    "ffffffff"                                                          // destinataireEnrichi telSecondaire
    "000000140030003600300037003000380030003900310030"                  // destinataireEnrichi telPrincipal
    "0000002e006d0061007200690065002e0064007500720061006e006400400065"  // destinataireEnrichi email
    "00780065006d0070006c0065002e00660072"
    "ffffffff"                                                          // destinataireEnrichi fax
    "00000002"                                                          // destinataireEnrichi civilite
    "01"                                                                // destinataireEnrichi normalisee
    "ffffffff"                                                          // destinataireEnrichi complementNom
    "ffffffff"                                                          // destinataireEnrichi complementAdresse
    "00000000ffffffffff"                                                // destinataireEnrichi dateNaissance
    "0000000c004600720061006e00630065"                                  // destinataireEnrichi pays
    "00000002"                                                          // destinataireEnrichi options
    "00000001"                                                          // destinataireEnrichi notification count
    "00000001"                                                          // notification indice
    "00000001"                                                          // notification type EMAIL
    "00000002"                                                          // notification source MOTEUR
    "00000003"                                                          // notification etat REUSSIE
    "00258ad7022acf4002"                                                // notification dateDebut
    "00258ad7022bb9a002"                                                // notification dateFin
    "0000002a0056006f007500730020006100760065007a00200075006e00200063"  // notification message
    "006f007500720072006900650072"
    "0000002e006d0061007200690065002e0064007500720061006e006400400065"  // notification cible
    "00780065006d0070006c0065002e00660072"
    "00000004006e0061"                                                  // notification idEnvoi
    "00000000ffffffffff"                                                // notification dateDerniereNotification
    "0000000100000004006f006b"                                          // notification commentaires
    "0000000000000001"                                                  // notification nbEnvois
    "ffffffff"                                                          // destinataireOriginal idAbonne
    "00000002"                                                          // destinataireOriginal type
    "0000000c0044007500720061006e0064"                                  // destinataireOriginal nom
    "ffffffff"                                                          // destinataireOriginal entreprise
    "ffffffff"                                                          // destinataireOriginal fonction
    "0000000a004d0061007200690065"                                      // destinataireOriginal prenom
    "00000022003300200070006c006100630065002000420065006c006c00650063"  // destinataireOriginal adresseL1
    "006f00750072"
    "ffffffff"                                                          // destinataireOriginal adresseL2
    "00000008004c0079006f006e"                                          // destinataireOriginal commune
    "0000000a00360039003000300032"                                      // destinataireOriginal cp
    "ffffffff"                                                          // destinataireOriginal telSecondaire
    "000000140030003600300037003000380030003900310030"                  // destinataireOriginal telPrincipal
    "0000002e006d0061007200690065002e0064007500720061006e006400400065"  // destinataireOriginal email
    "00780065006d0070006c0065002e00660072"
    "ffffffff"                                                          // destinataireOriginal fax
    "00000002"                                                          // destinataireOriginal civilite
    "01"                                                                // destinataireOriginal normalisee
    "ffffffff"                                                          // destinataireOriginal complementNom
    "ffffffff"                                                          // destinataireOriginal complementAdresse
    "00000000ffffffffff"                                                // destinataireOriginal dateNaissance
    "0000000c004600720061006e00630065"                                  // destinataireOriginal pays
    "00000002"                                                          // destinataireOriginal options
    "00000000"                                                          // destinataireOriginal notification count
    "00"                                                                // document detache
    "00000014006c00650074007400720065002e007000640066"                  // courrier nom "lettre.pdf"
    "000000000000000a"                                                  // courrier taille 10
    "30313233343536373839"                                              // courrier content
    "00000016005000610075006c0020004d0061007200740069006e"              // meta auteur
    "000000060031002e0030"                                              // meta version
    "00258ad701ee628002"                                                // meta dateCreation
    "00000000ffffffffff"                                                // meta dateModification
    "0000000400660072"                                                  // meta langue
    "ffffffff"                                                          // meta description
    "0000000e00520065006c0061006e00630065"                              // meta sujet
    "0000000e0046006100630074007500720065"                              // meta titre
    "00000001"                                                          // attachment count
    "000000140061006e006e006500780065002e007400780074"                  // attachment nom "annexe.txt"
    "0000000000000003"                                                  // attachment taille 3
    "616263"                                                            // attachment content
    "00008002"                                                          // options FORCER_QUALIFIEE | ACCEPTE_RECOMMANDE
    "0000000f"                                                          // delaiPapier
    "0000000000000000"                                                  // infos entierReserve1, entierReserve2
    "000000010000000100000003"                                          // infos modeDuplex, impressionCouleur, tailleEnveloppe
    "00"                                                                // infos indicateurReserve
    "ffffffff"                                                          // infos texteReserve1
    "00000010004d0053004e002d0030003000340032"                          // infos numeroMSN
    "ffffffff"                                                          // infos texteReserve2
    "00000000ffffffffffffffffffffffff"                                  // infos entierReserve3 to 6
    "ffffffff"                                                          // infos texteReserve3
    "00000000"                                                          // infos entierReserve7
    "00000000ffffffffff00000000ffffffffff"                              // infos dateReserve1, dateReserve2
    "ffffffffffffffffffffffffffffffffffffffffffffffff"                  // infos texteReserve4 to 9
);

// The states, oldest first, and the proofs (none).
inline const QByteArray ETATS_ET_PREUVES = QByteArray::fromHex(
    "00000002"                                                          // state count
    "0000000a0100258ad702255100ff00258ad70229e4e0ffffffffff"            // state A_ENVOYER, succeeded, closed
    "000000140000258ad70229e4e0ff00000000ffffffffff000000140065006e00"  // state A_VERIFIER, open
    "200061007400740065006e00740065"
    "00000000"                                                          // proof count
);

// Only for natures 10 and 11.
inline const QByteArray QUEUE_RETOUR = QByteArray::fromHex(
    "00258b0f05265818ff"                                                // dateLimite
    "00000028"                                                          // niveauServiceRetour RECOMMANDE_AR
);

inline QByteArray entier(qint32 valeur)
{
    QByteArray octets;
    QDataStream(&octets, QIODevice::WriteOnly) << valeur;
    return octets;
}

inline QByteArray texte(const QString& valeur)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux.setVersion(QDataStream::Qt_4_6);
    flux << valeur;
    return octets;
}

inline QByteArray image(qint32 nature)
{
    const bool retour = nature == 10 || nature == 11;
    return TETE + entier(nature) + CORPS + ETATS_ET_PREUVES + (retour ? QUEUE_RETOUR : QByteArray());
}

} // namespace EnveloppeDoree
