// Writing a letter: PDFFichier::ecrirePages and what it alone needs.

#include "publipostage/PDFFichier.h"

#include <Array.h>
#include <Catalog.h>
#include <Dict.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
struct PageCopiee
{
    Ref source;
    Object objet;
    QList<int> annotations;
};

// An annotation of a written page, copied without what links it back into the
// source's pages, page tree or form: those objects are not in the letter.
struct AnnotationCopiee
{
    Object dictionnaire;
    // An explicit destination to a page of the letter, rewritten once the new
    // page numbers are known (as /Dest, or as the /D of a GoTo action).
    Object destination;
    bool parAction = false;
    // The annotation's own object in the source, when it has one.
    Ref source = Ref::INVALID();
    // A form widget: its field in the letter (an index of the letter's
    // fields), or -1 when the widget is a field by itself or none.
    int champParent = -1;
    // The letter's page (its index) that the annotation names as its own
    // (/P), or -1 when it names none. A Screen annotation with a rendition
    // action is invalid without it, and readers drop it with its appearance.
    int page = -1;
};

// A form field above the widgets of the letter's pages, copied without its
// links into the source (its kids and parent are written afresh).
struct ChampCopie
{
    Ref source;
    Object dictionnaire;
    int parent = -1;
};

// A PDF name as written after "/": delimiters, blanks, "#" and bytes outside
// the printable range as "#xx".
std::string nomPdf(const char* nom)
{
    std::string resultat;
    for (const char* p = nom; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c >= 0x7f || std::strchr("()<>[]{}/%#", c)) {
            char code[4];
            std::snprintf(code, sizeof code, "#%02x", c);
            resultat += code;
        } else {
            resultat += char(c);
        }
    }
    return resultat;
}

// An object of the source as a reference names it: its number and its
// generation. After an incremental update a number may be reused under a new
// generation while references to the old one remain: those name no object, and
// keyed by number alone the first generation met would stand for both (a
// letter lost its font that way). The reader takes any generation for an
// object of an object stream, whose own generation is 0: its key says 0.
using CleObjet = quint64;

// 0 when the reference names no object of the source.
CleObjet cleObjet(XRef* source, const Ref& ref)
{
    if (ref.num <= 0 || ref.num >= source->getNumObjects())
        return 0;
    const XRefEntry* entree = source->getEntry(ref.num);
    int generation = 0;
    if (entree->type == xrefEntryUncompressed) {
        if (entree->gen != ref.gen)
            return 0;
        generation = ref.gen;
    } else if (entree->type != xrefEntryCompressed) {
        return 0;
    }
    return (CleObjet(quint32(ref.num)) << 32) | quint32(generation);
}

Ref refObjet(CleObjet cle)
{
    return Ref{int(cle >> 32), int(quint32(cle))};
}

// The key of a value that is a reference; 0 for any other value.
CleObjet cleReference(XRef* source, const Object& valeur)
{
    return valeur.isRef() ? cleObjet(source, valeur.getRef()) : 0;
}

// Every field and widget below the form's root fields, to the field whose
// /Kids list it: writers may give a kid no /Parent back, and its field is then
// found from above only. Walked with a stack of its own; a damaged form may
// list an object twice or loop on itself.
QHash<CleObjet, CleObjet> parentsDepuisLesChamps(XRef* source, const Object& formulaire)
{
    QHash<CleObjet, CleObjet> parents;
    const Object racines = formulaire.isDict() ? formulaire.dictLookup("Fields") : Object(objNull);
    if (!racines.isArray())
        return parents;
    QSet<CleObjet> vus;
    std::vector<CleObjet> aVoir;
    for (int i = 0; i < racines.arrayGetLength(); ++i) {
        const CleObjet racine = cleReference(source, racines.arrayGetNF(i));
        if (racine != 0 && !vus.contains(racine)) {
            vus.insert(racine);
            aVoir.push_back(racine);
        }
    }
    while (!aVoir.empty()) {
        const CleObjet champ = aVoir.back();
        aVoir.pop_back();
        const Object objet = source->fetch(refObjet(champ));
        const Object enfants = objet.isDict() ? objet.dictLookup("Kids") : Object(objNull);
        if (!enfants.isArray())
            continue;
        for (int k = 0; k < enfants.arrayGetLength(); ++k) {
            const CleObjet enfant = cleReference(source, enfants.arrayGetNF(k));
            if (enfant == 0 || vus.contains(enfant))
                continue;
            vus.insert(enfant);
            parents.insert(enfant, champ);
            aVoir.push_back(enfant);
        }
    }
    return parents;
}

// The letter's page that an explicit destination names, as its index in the
// letter; -1 for a named destination or a page left out.
int pageDestination(const Object& destination, XRef* source, const QHash<CleObjet, int>& pagesCourrier)
{
    if (!destination.isArray() || destination.arrayGetLength() < 1)
        return -1;
    const CleObjet cible = cleReference(source, destination.arrayGetNF(0));
    return cible == 0 ? -1 : pagesCourrier.value(cible, -1);
}

bool estDestinationNommee(const Object& destination)
{
    return destination.isName() || destination.isString();
}

// A direct copy of a dictionary without some of its keys.
Object copierSans(Dict* source, XRef* xref, std::initializer_list<const char*> exclues)
{
    Dict* copie = new Dict(xref);
    for (int i = 0; i < source->getLength(); ++i) {
        const char* cle = source->getKey(i);
        bool exclue = false;
        for (const char* e : exclues)
            exclue = exclue || std::strcmp(cle, e) == 0;
        if (!exclue)
            copie->add(cle, source->getValNF(i).copy());
    }
    return Object(copie);
}

// The annotation as the letter keeps it, or a null object when it is left out
// (a pop-up: its parent annotation's copy no longer points to it).
AnnotationCopiee copierAnnotation(Dict* source, XRef* xref, const QHash<CleObjet, int>& pagesCourrier)
{
    AnnotationCopiee copie;
    if (source->lookup("Subtype").isName("Popup"))
        return copie;
    Object dictionnaire = copierSans(source, xref, {"P", "Parent", "Popup", "IRT", "Dest", "A"});
    Dict* sortie = dictionnaire.getDict();

    const Object destination = source->lookup("Dest");
    if (estDestinationNommee(destination))
        sortie->add("Dest", destination.copy());
    else if (pageDestination(destination, xref, pagesCourrier) >= 0)
        copie.destination = destination.copy();

    const Object action = source->lookup("A");
    if (action.isDict()) {
        if (action.dictLookup("S").isName("GoTo")) {
            const Object cible = action.dictLookup("D");
            if (estDestinationNommee(cible)) {
                sortie->add("A", copierSans(action.getDict(), xref, {"Next"}));
            } else if (pageDestination(cible, xref, pagesCourrier) >= 0) {
                copie.destination = cible.copy();
                copie.parAction = true;
            }
        } else {
            // A chained action may lead anywhere in the source: only the first is kept.
            sortie->add("A", copierSans(action.getDict(), xref, {"Next"}));
        }
    }
    copie.dictionnaire = std::move(dictionnaire);
    return copie;
}

// The resources that the page inherits from its page tree, as the tree holds
// them (a reference stays a reference); a null object when there are none.
Object ressourcesHeritees(Dict* page)
{
    Object parent = page->lookup("Parent");
    // A damaged tree may loop on itself.
    for (int profondeur = 0; parent.isDict() && profondeur < 64; ++profondeur) {
        const Object& ressources = parent.dictLookupNF("Resources");
        if (!ressources.isNull())
            return ressources.copy();
        parent = parent.dictLookup("Parent");
    }
    return Object(objNull);
}

// A stream of an encrypted source, written in clear: the letter has no
// encryption of its own. Its bytes are those under the decryption, still
// encoded by the stream's filters.
void ecrireFluxEnClair(Object& objet, OutStream* sortie, XRef* xref, Ref ref)
{
    Stream* flux = objet.getStream();
    Stream* maillon = flux;
    while (maillon && maillon->getKind() != strCrypt)
        maillon = maillon->getNextStream();
    if (!maillon) {
        PDFDoc::writeObject(&objet, sortie, xref, 0, nullptr, cryptRC4, 0, ref);
        return;
    }
    std::string octets;
    maillon->fillString(octets);
    Object dictionnaire(flux->getDict()->copy(xref));
    dictionnaire.getDict()->set("Length", Object(static_cast<long long>(octets.size())));
    PDFDoc::writeObject(&dictionnaire, sortie, xref, 0, nullptr, cryptRC4, 0, ref);
    sortie->printf("stream\r\n");
    for (const char c : octets)
        sortie->put(c);
    sortie->printf("\r\nendstream\r\n");
}

// An object that belongs to the source's structure rather than to a page's
// drawing: a page or page tree, the catalog, an annotation, a form field or the
// form itself. Reached from an object that the letter copies, it is never
// copied along (it would bring the other letters' pages and values with it):
// the reference points to the letter's own copy when it has one, else to
// nothing.
bool estStructurel(const Object& objet)
{
    if (!objet.isDict())
        return false;
    Dict* d = objet.getDict();
    const Object type = d->lookup("Type");
    if (type.isName("Page") || type.isName("Pages") || type.isName("Catalog") || type.isName("Annot"))
        return true;
    if (d->lookup("Subtype").isName() && d->lookup("Rect").isArray())
        return true;
    if (d->hasKey("FT") || d->hasKey("Fields"))
        return true;
    return d->hasKey("T") && (d->hasKey("Kids") || d->hasKey("Parent")) && !d->hasKey("S");
}

// The source objects that a letter needs, found from its pages', annotations',
// fields' and form's dictionaries, under their source numbers. The letter's
// work depends on these objects alone, never on the size of the source.
class ObjetsCourrier
{
public:
    explicit ObjetsCourrier(XRef* source)
        : m_source(source)
    {
    }

    // The objects that the letter writes afresh (its pages, annotations and
    // fields), by source object: references to them are renumbered. They are
    // named before the walk (their new numbers may still be unknown), so that
    // the walk never copies them under their source numbers.
    void renumeroter(CleObjet objetSource, int numeroCourrier) { m_renumerotes.insert(objetSource, numeroCourrier); }

    // Every object that the dictionary refers to, except through the keys
    // that lead back to the source's page tree, pages, form or catalog.
    void marquerRacine(Dict* dictionnaire)
    {
        std::vector<Object> aVoir;
        for (int i = 0; i < dictionnaire->getLength(); ++i) {
            const char* cle = dictionnaire->getKey(i);
            bool exclue = false;
            for (const char* e : {"Parent", "Pages", "AcroForm", "Annots", "P", "Root", "Kids", "Fields", "CO", "XFA"})
                exclue = exclue || std::strcmp(cle, e) == 0;
            if (!exclue)
                aVoir.push_back(dictionnaire->getValNF(i).copy());
        }
        // A walk with its own stack: a long chain of objects must not
        // exhaust the call stack.
        while (!aVoir.empty()) {
            Object objet = std::move(aVoir.back());
            aVoir.pop_back();
            if (objet.isArray()) {
                for (int i = 0; i < objet.arrayGetLength(); ++i)
                    aVoir.push_back(objet.arrayGetNF(i).copy());
            } else if (objet.isDict() || objet.isStream()) {
                Dict* d = objet.isDict() ? objet.getDict() : objet.getStream()->getDict();
                for (int i = 0; i < d->getLength(); ++i)
                    aVoir.push_back(d->getValNF(i).copy());
            } else if (objet.isRef()) {
                const CleObjet cle = cleObjet(m_source, objet.getRef());
                if (cle == 0 || m_copies.contains(cle) || m_renumerotes.contains(cle) || m_exclus.contains(cle))
                    continue;
                const Ref ref = refObjet(cle);
                Object cible = m_source->fetch(ref);
                if (estStructurel(cible)) {
                    m_exclus.insert(cle);
                    continue;
                }
                m_copies.insert(cle);
                m_objets.emplace(ref.num, ref.gen);
                aVoir.push_back(std::move(cible));
            }
        }
    }

    // Number to generation, in ascending numbers: a number names one object
    // of the source at most.
    const std::map<int, int>& objets() const { return m_objets; }

    // A deep copy of the value as the letter writes it: a reference to an
    // object written afresh points to its new number, one to a copied object
    // keeps it, and any other (the source's structure that the letter leaves
    // out, or no object at all) becomes null, as it reads in the source: it
    // must not name an object that the letter numbers otherwise.
    Object renumeroter(const Object& valeur) const
    {
        if (valeur.isRef()) {
            const CleObjet cle = cleObjet(m_source, valeur.getRef());
            if (const auto it = m_renumerotes.constFind(cle); cle != 0 && it != m_renumerotes.cend())
                return Object(Ref{it.value(), 0});
            if (cle != 0 && m_copies.contains(cle))
                return Object(refObjet(cle));
            return Object(objNull);
        }
        if (valeur.isArray()) {
            Array* copie = new Array(m_source);
            for (int i = 0; i < valeur.arrayGetLength(); ++i)
                copie->add(renumeroter(valeur.arrayGetNF(i)));
            return Object(copie);
        }
        if (valeur.isDict()) {
            Dict* source = valeur.getDict();
            Dict* copie = new Dict(m_source);
            for (int i = 0; i < source->getLength(); ++i)
                copie->add(source->getKey(i), renumeroter(source->getValNF(i)));
            return Object(copie);
        }
        return valeur.copy();
    }

    // The same on a stream fetched for writing: its dictionary is rewritten
    // in place (the fetched stream is this writer's own).
    void renumeroterFlux(Object& flux) const
    {
        Dict* d = flux.getStream()->getDict();
        for (int i = 0; i < d->getLength(); ++i) {
            const std::string cle = d->getKey(i);
            d->set(cle.c_str(), renumeroter(d->getValNF(i)));
        }
    }

private:
    XRef* m_source;
    std::map<int, int> m_objets;
    QSet<CleObjet> m_copies;
    QHash<CleObjet, int> m_renumerotes;
    QSet<CleObjet> m_exclus;
};

struct EntreeTable
{
    int numero;
    int generation;
    Goffset position;
};

// The cross-reference table: entry 0, then one subsection per run of
// consecutive numbers (the numbers between the source's objects are not
// listed).
void ecrireTable(OutStream* sortie, const std::vector<EntreeTable>& entrees)
{
    sortie->printf("xref\r\n");
    size_t debut = 0;
    while (debut < entrees.size()) {
        size_t fin = debut + 1;
        while (fin < entrees.size() && entrees[fin].numero == entrees[fin - 1].numero + 1)
            ++fin;
        sortie->printf("%i %i\r\n", entrees[debut].numero, int(fin - debut));
        for (size_t i = debut; i < fin; ++i) {
            if (entrees[i].numero == 0)
                sortie->printf("%010lli %05i f\r\n", 0LL, 65535);
            else
                sortie->printf("%010lli %05i n\r\n", static_cast<long long>(entrees[i].position), entrees[i].generation);
        }
        debut = fin;
    }
}
} // namespace

FILE* PDFFichier::creerFichierCourrier(const QString& dossier, QString& chemin)
{
    const QFileInfo source(m_nomFichier);
    const QString nom = source.fileName();
    const QString base = source.completeBaseName();
    const QString dossierAbsolu = QFileInfo(dossier + u'/' + nom).absolutePath();
    if (dossierAbsolu != m_dossierSuffixe) {
        m_dossierSuffixe = dossierAbsolu;
        m_prochainSuffixe = -1;
    }
    // -1 stands for the source's own name, then "<base>_0.pdf", "<base>_1.pdf"...
    for (; m_prochainSuffixe < INT_MAX; ++m_prochainSuffixe) {
        chemin = m_prochainSuffixe < 0 ? dossierAbsolu + u'/' + nom
                                       : dossierAbsolu + u'/' + base + u'_' + QString::number(m_prochainSuffixe)
                                             + QStringLiteral(".pdf");
        if (QFileInfo::exists(chemin))
            continue;
        // Created only when no file is there, so no file is ever overwritten.
        FILE* fichier = std::fopen(QFile::encodeName(chemin).constData(), "wbx");
        if (fichier)
            return fichier;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

QString PDFFichier::ecrirePages(const QList<int>& pages, const QString& dossier)
{
    if (pages.isEmpty())
        return QString();

    QString chemin;
    FILE* fichier = creerFichierCourrier(dossier, chemin);
    if (!fichier)
        return QString();

    XRef* source = m_pdf->getXRef();
    Catalog* catalogue = m_pdf->getCatalog();
    FileOutStream sortie(fichier, 0);
    PDFDoc::writeHeader(&sortie, 1, 4);

    ObjetsCourrier objets(source);
    std::vector<PageCopiee> copiees;
    QHash<CleObjet, int> pagesCourrier;
    for (const int index : pages) {
        const int numero = index + 1;
        Page* page = m_pdf->getPage(numero);
        Ref* reference = page ? catalogue->getPageRef(numero) : nullptr;
        if (!reference)
            continue;
        m_pdf->replacePageDict(numero, page->getRotate(), page->getMediaBox(),
                               page->isCropped() ? page->getCropBox() : nullptr);
        PageCopiee copie{*reference, source->fetch(*reference), {}};
        if (!copie.objet.isDict())
            continue;
        Dict* dictionnaire = copie.objet.getDict();
        // Entries of a catalog, not of a page.
        for (const char* cle : {"OpenAction", "Outlines", "StructTreeRoot"})
            dictionnaire->remove(cle);
        // Fonts and images given by the page tree: the letter has no tree
        // above its pages, so the page carries them itself.
        if (!dictionnaire->hasKey("Resources")) {
            Object ressources = ressourcesHeritees(dictionnaire);
            if (!ressources.isNull())
                dictionnaire->add("Resources", std::move(ressources));
        }
        if (const CleObjet cle = cleObjet(source, *reference); cle != 0 && !pagesCourrier.contains(cle))
            pagesCourrier.insert(cle, int(copiees.size()));
        copiees.push_back(std::move(copie));
    }

    // The annotations are written after the pages, as new objects.
    std::vector<AnnotationCopiee> annotations;
    QHash<CleObjet, int> annotationsCourrier;
    for (PageCopiee& copie : copiees) {
        const Object liste = copie.objet.getDict()->lookup("Annots");
        if (!liste.isArray())
            continue;
        for (int i = 0; i < liste.arrayGetLength(); ++i) {
            const Object& element = liste.arrayGetNF(i);
            const Object annotation = liste.arrayGet(i);
            if (!annotation.isDict())
                continue;
            AnnotationCopiee copieAnnotation = copierAnnotation(annotation.getDict(), source, pagesCourrier);
            if (!copieAnnotation.dictionnaire.isDict())
                continue;
            if (const CleObjet cle = cleReference(source, element); cle != 0) {
                copieAnnotation.source = refObjet(cle);
                if (!annotationsCourrier.contains(cle))
                    annotationsCourrier.insert(cle, int(annotations.size()));
            }
            if (annotation.getDict()->hasKey("P"))
                copieAnnotation.page = int(&copie - copiees.data());
            copie.annotations << int(annotations.size());
            annotations.push_back(std::move(copieAnnotation));
        }
    }

    // The form fields of the letter's widgets, with their parents up to the
    // form's root fields: a widget copied without them loses its field's
    // value (a letter showed empty fields). The fields of the other pages
    // are not: they are other letters'. The letter's fields and widgets are
    // written linked both ways.
    std::vector<ChampCopie> champs;
    QHash<CleObjet, int> champsCourrier;
    // The field above a field or a widget: its /Parent, else the field whose
    // /Kids list it.
    const auto parentDe = [&](CleObjet objet, Dict* dictionnaire) -> CleObjet {
        if (const CleObjet parent = cleReference(source, dictionnaire->lookupNF("Parent")); parent != 0)
            return parent;
        if (!m_parentsFormulaire)
            m_parentsFormulaire = std::make_unique<QHash<quint64, quint64>>(
                parentsDepuisLesChamps(source, *catalogue->getAcroForm()));
        return m_parentsFormulaire->value(objet, 0);
    };
    const auto copierChamp = [&](CleObjet depart) -> int {
        // From the widget's field up; a damaged form may loop on itself.
        int premier = -1;
        int precedent = -1;
        CleObjet cle = depart;
        for (int profondeur = 0; profondeur < 64 && cle != 0; ++profondeur) {
            if (const auto it = champsCourrier.constFind(cle); it != champsCourrier.cend()) {
                if (precedent >= 0)
                    champs[size_t(precedent)].parent = it.value();
                return premier >= 0 ? premier : it.value();
            }
            const Ref ref = refObjet(cle);
            Object champ = source->fetch(ref);
            if (!champ.isDict())
                break;
            const int indice = int(champs.size());
            champsCourrier.insert(cle, indice);
            champs.push_back({ref, copierSans(champ.getDict(), source, {"Parent", "Kids", "P"}), -1});
            if (precedent >= 0)
                champs[size_t(precedent)].parent = indice;
            if (premier < 0)
                premier = indice;
            precedent = indice;
            cle = parentDe(cle, champ.getDict());
        }
        return premier;
    };
    for (AnnotationCopiee& annotation : annotations) {
        if (!annotation.dictionnaire.getDict()->lookup("Subtype").isName("Widget") || annotation.source == Ref::INVALID())
            continue;
        const Object widget = source->fetch(annotation.source);
        if (!widget.isDict())
            continue;
        const CleObjet parent = parentDe(cleObjet(source, annotation.source), widget.getDict());
        if (parent != 0 && !annotationsCourrier.contains(parent))
            annotation.champParent = copierChamp(parent);
    }
    // The form's root fields: the fields without parent, and the widgets that
    // are fields by themselves.
    Object formulaire(objNull);
    QList<CleObjet> racinesFormulaire;
    if (catalogue->getAcroForm()->isDict()) {
        for (const AnnotationCopiee& annotation : annotations) {
            Dict* d = annotation.dictionnaire.getDict();
            if (d->lookup("Subtype").isName("Widget") && annotation.champParent < 0 && annotation.source != Ref::INVALID()
                && (d->hasKey("FT") || d->hasKey("T")))
                racinesFormulaire << cleObjet(source, annotation.source);
        }
        for (const ChampCopie& champ : champs)
            if (champ.parent < 0)
                racinesFormulaire << cleObjet(source, champ.source);
        if (!racinesFormulaire.isEmpty())
            // The form's XML description covers the whole batch: it is left out.
            formulaire = copierSans(catalogue->getAcroForm()->getDict(), source, {"Fields", "CO", "XFA"});
    }

    // The batch's optional content (which layers show), carried for the same
    // reason as the form: without it every group is drawn, and what the batch
    // hides shows in the letter.
    Object calques(objNull);
    if (const Object catalogueSource = source->getCatalog(); catalogueSource.isDict()) {
        Object proprietes = catalogueSource.dictLookup("OCProperties");
        if (proprietes.isDict())
            calques = std::move(proprietes);
    }

    // What the new objects refer to, copied under the source numbers.
    for (const auto& [objetSource, indice] : pagesCourrier.asKeyValueRange())
        objets.renumeroter(objetSource, -1);
    for (const auto& [objetSource, indice] : annotationsCourrier.asKeyValueRange())
        objets.renumeroter(objetSource, -1);
    for (const auto& [objetSource, indice] : champsCourrier.asKeyValueRange())
        objets.renumeroter(objetSource, -1);
    for (PageCopiee& copie : copiees)
        objets.marquerRacine(copie.objet.getDict());
    for (AnnotationCopiee& annotation : annotations)
        objets.marquerRacine(annotation.dictionnaire.getDict());
    for (ChampCopie& champ : champs)
        objets.marquerRacine(champ.dictionnaire.getDict());
    if (formulaire.isDict())
        objets.marquerRacine(formulaire.getDict());
    if (calques.isDict())
        objets.marquerRacine(calques.getDict());

    // The catalog follows the highest number of the copied objects, one
    // number left between them.
    const int nombrePages = int(copiees.size());
    const int entreesCopiees = objets.objets().empty() ? 1 : objets.objets().rbegin()->first + 1;
    const int racine = entreesCopiees + 1;
    const int arbre = racine + 1;
    const int premierePage = racine + 2;
    const int premiereAnnotation = premierePage + nombrePages;
    const int premierChamp = premiereAnnotation + int(annotations.size());
    const int numeroFormulaire = premierChamp + int(champs.size());
    for (const auto& [objetSource, indice] : pagesCourrier.asKeyValueRange())
        objets.renumeroter(objetSource, premierePage + indice);
    for (const auto& [objetSource, indice] : annotationsCourrier.asKeyValueRange())
        objets.renumeroter(objetSource, premiereAnnotation + indice);
    for (const auto& [objetSource, indice] : champsCourrier.asKeyValueRange())
        objets.renumeroter(objetSource, premierChamp + indice);

    std::vector<EntreeTable> table{{0, 65535, 0}};
    for (const auto& [numero, generation] : objets.objets()) {
        const Ref ref{numero, generation};
        Object objet = source->fetch(ref);
        table.push_back({numero, generation, sortie.getPos()});
        sortie.printf("%i %i obj\r\n", numero, generation);
        if (objet.isStream()) {
            objets.renumeroterFlux(objet);
            if (source->isEncrypted())
                ecrireFluxEnClair(objet, &sortie, source, ref);
            else
                PDFDoc::writeObject(&objet, &sortie, source, 0, nullptr, cryptRC4, 0, ref);
        } else {
            Object copie = objets.renumeroter(objet);
            PDFDoc::writeObject(&copie, &sortie, source, 0, nullptr, cryptRC4, 0, ref);
        }
        sortie.printf("\r\nendobj\r\n");
    }

    table.push_back({racine, 0, sortie.getPos()});
    sortie.printf("%d 0 obj\n", racine);
    sortie.printf("<< /Type /Catalog /Pages %d 0 R", arbre);
    if (formulaire.isDict())
        sortie.printf(" /AcroForm %d 0 R", numeroFormulaire);
    XRef tableVide;
    if (calques.isDict()) {
        sortie.printf(" /OCProperties ");
        Object copie = objets.renumeroter(calques);
        PDFDoc::writeObject(&copie, &sortie, &tableVide, 0, nullptr, cryptRC4, 0, Ref{racine, 0});
    }
    sortie.printf(">>\nendobj\n");

    table.push_back({arbre, 0, sortie.getPos()});
    sortie.printf("%d 0 obj\n", arbre);
    sortie.printf("<< /Type /Pages /Kids [");
    for (int i = 0; i < nombrePages; ++i)
        sortie.printf(" %d 0 R", premierePage + i);
    sortie.printf(" ] /Count %d >>\nendobj\n", nombrePages);

    for (int i = 0; i < nombrePages; ++i) {
        const PageCopiee& copie = copiees[size_t(i)];
        Dict* dictionnaire = copie.objet.getDict();
        table.push_back({premierePage + i, 0, sortie.getPos()});
        sortie.printf("%d 0 obj\n", premierePage + i);
        sortie.printf("<< ");
        bool premiere = true;
        for (int k = 0; k < dictionnaire->getLength(); ++k) {
            const char* cle = dictionnaire->getKey(k);
            const bool annots = std::strcmp(cle, "Annots") == 0;
            if (annots && copie.annotations.isEmpty())
                continue;
            if (!premiere)
                sortie.printf(" ");
            premiere = false;
            if (std::strcmp(cle, "Parent") == 0) {
                sortie.printf("/Parent %d 0 R", arbre);
            } else if (annots) {
                sortie.printf("/Annots [");
                for (const int a : copie.annotations)
                    sortie.printf(" %d 0 R", premiereAnnotation + a);
                sortie.printf(" ]");
            } else {
                sortie.printf("/%s ", nomPdf(cle).c_str());
                Object valeur = objets.renumeroter(dictionnaire->getValNF(k));
                PDFDoc::writeObject(&valeur, &sortie, &tableVide, 0, nullptr, cryptRC4, 0, Ref{premierePage + i, 0});
            }
        }
        sortie.printf(" >>\nendobj\n");
    }

    for (size_t a = 0; a < annotations.size(); ++a) {
        AnnotationCopiee& annotation = annotations[a];
        const int numero = premiereAnnotation + int(a);
        Object dictionnaire = objets.renumeroter(annotation.dictionnaire);
        if (annotation.destination.isArray()) {
            Array* destination = new Array(source);
            destination->add(Object(Ref{premierePage + pageDestination(annotation.destination, source, pagesCourrier), 0}));
            for (int j = 1; j < annotation.destination.arrayGetLength(); ++j)
                destination->add(objets.renumeroter(annotation.destination.arrayGetNF(j)));
            if (annotation.parAction) {
                Dict* action = new Dict(source);
                action->add("S", Object(objName, "GoTo"));
                action->add("D", Object(destination));
                dictionnaire.getDict()->add("A", Object(action));
            } else {
                dictionnaire.getDict()->add("Dest", Object(destination));
            }
        }
        if (annotation.champParent >= 0)
            dictionnaire.getDict()->add("Parent", Object(Ref{premierChamp + annotation.champParent, 0}));
        if (annotation.page >= 0)
            dictionnaire.getDict()->add("P", Object(Ref{premierePage + annotation.page, 0}));
        table.push_back({numero, 0, sortie.getPos()});
        sortie.printf("%d 0 obj\n", numero);
        PDFDoc::writeObject(&dictionnaire, &sortie, &tableVide, 0, nullptr, cryptRC4, 0, Ref{numero, 0});
        sortie.printf("\nendobj\n");
    }

    // A field's kids: those of its kids, in their order, that the letter keeps.
    const auto ecrireListe = [&](const Object& liste) {
        if (!liste.isArray())
            return;
        for (int k = 0; k < liste.arrayGetLength(); ++k) {
            const CleObjet cle = cleReference(source, liste.arrayGetNF(k));
            if (cle == 0)
                continue;
            if (const auto it = annotationsCourrier.constFind(cle); it != annotationsCourrier.cend())
                sortie.printf(" %d 0 R", premiereAnnotation + it.value());
            else if (const auto c = champsCourrier.constFind(cle); c != champsCourrier.cend())
                sortie.printf(" %d 0 R", premierChamp + c.value());
        }
    };
    for (size_t c = 0; c < champs.size(); ++c) {
        const ChampCopie& champ = champs[c];
        const int numero = premierChamp + int(c);
        table.push_back({numero, 0, sortie.getPos()});
        sortie.printf("%d 0 obj\n", numero);
        Object dictionnaire = objets.renumeroter(champ.dictionnaire);
        sortie.printf("<< /Kids [");
        const Object original = source->fetch(champ.source);
        ecrireListe(original.isDict() ? original.getDict()->lookup("Kids") : Object(objNull));
        sortie.printf(" ]");
        if (champ.parent >= 0)
            sortie.printf(" /Parent %d 0 R", premierChamp + champ.parent);
        Dict* d = dictionnaire.getDict();
        for (int k = 0; k < d->getLength(); ++k) {
            sortie.printf(" /%s ", nomPdf(d->getKey(k)).c_str());
            Object valeur = d->getValNF(k).copy();
            PDFDoc::writeObject(&valeur, &sortie, &tableVide, 0, nullptr, cryptRC4, 0, Ref{numero, 0});
        }
        sortie.printf(" >>\nendobj\n");
    }

    if (formulaire.isDict()) {
        table.push_back({numeroFormulaire, 0, sortie.getPos()});
        sortie.printf("%d 0 obj\n", numeroFormulaire);
        sortie.printf("<< /Fields [");
        for (const CleObjet champ : racinesFormulaire) {
            if (const auto it = annotationsCourrier.constFind(champ); it != annotationsCourrier.cend())
                sortie.printf(" %d 0 R", premiereAnnotation + it.value());
            else if (const auto c = champsCourrier.constFind(champ); c != champsCourrier.cend())
                sortie.printf(" %d 0 R", premierChamp + c.value());
        }
        sortie.printf(" ]");
        // The calculation order, kept for the fields that the letter holds.
        const Object ordre = catalogue->getAcroForm()->getDict()->lookup("CO");
        if (ordre.isArray()) {
            sortie.printf(" /CO [");
            ecrireListe(ordre);
            sortie.printf(" ]");
        }
        Object copie = objets.renumeroter(formulaire);
        Dict* d = copie.getDict();
        for (int k = 0; k < d->getLength(); ++k) {
            sortie.printf(" /%s ", nomPdf(d->getKey(k)).c_str());
            Object valeur = d->getValNF(k).copy();
            PDFDoc::writeObject(&valeur, &sortie, &tableVide, 0, nullptr, cryptRC4, 0, Ref{numeroFormulaire, 0});
        }
        sortie.printf(" >>\nendobj\n");
    }

    // Every object keeps its number, so the table's size is the highest
    // number written plus one, not a count of the objects.
    const Goffset positionTable = sortie.getPos();
    ecrireTable(&sortie, table);
    Ref refRacine{racine, 0};
    Object trailer = PDFDoc::createTrailerDict(table.back().numero + 1, false, 0, &refRacine, &tableVide,
                                               chemin.toUtf8().constData(), positionTable);
    sortie.printf("trailer\r\n");
    PDFDoc::writeObject(&trailer, &sortie, &tableVide, 0, nullptr, cryptRC4, 0, Ref{0, 0});
    sortie.printf("\r\nstartxref\r\n%lli\r\n%%%%EOF\r\n", static_cast<long long>(positionTable));
    sortie.close();

    bool correct = nombrePages > 0 && std::ferror(fichier) == 0;
    correct = (std::fclose(fichier) == 0) && correct;
    if (!correct) {
        // A letter cut short must not pass for a written one.
        QFile::remove(chemin);
        return QString();
    }
    return chemin;
}
