/*
 * Crypto-engine stand-in for platforms without the Windows certificate store.
 *
 * An OpenSSL dynamic engine with the id "capi" whose only service is the
 * client-certificate loader: it offers the certificates of a local store (a
 * folder of PEM files, each holding a certificate followed by its unencrypted
 * private key) and returns the first one, in file-name order, whose issuer is
 * among the authority names it is given. Nothing matching means nothing chosen,
 * which the caller treats as a cancelled choice.
 *
 * The folder is given by the control command "MAGASIN" (a string). The program
 * sends it as an optional command, so an engine that does not know it still loads.
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/engine.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

static const char *const ID_MOTEUR = "capi";
static const char *const NOM_MOTEUR = "Magasin local de certificats";

#define COMMANDE_MAGASIN ENGINE_CMD_BASE

static const ENGINE_CMD_DEFN commandes[] = {
    {COMMANDE_MAGASIN, "MAGASIN", "Dossier des fichiers certificat et cle du magasin", ENGINE_CMD_FLAG_STRING},
    {0, NULL, NULL, 0}};

/* One engine per loaded library: the program loads it once at start. */
static char *dossierMagasin = NULL;

static int comparerNoms(const void *a, const void *b)
{
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

static int finitPar(const char *nom, const char *suffixe)
{
    size_t n = strlen(nom), s = strlen(suffixe);
    return n > s && strcmp(nom + n - s, suffixe) == 0;
}

/* Names of the store's ".pem" files, sorted; *nombre receives their count. */
static char **listerMagasin(size_t *nombre)
{
    *nombre = 0;
    if (dossierMagasin == NULL)
        return NULL;
    DIR *d = opendir(dossierMagasin);
    if (d == NULL)
        return NULL;
    char **noms = NULL;
    size_t capacite = 0;
    struct dirent *entree;
    while ((entree = readdir(d)) != NULL) {
        if (!finitPar(entree->d_name, ".pem"))
            continue;
        if (*nombre == capacite) {
            size_t nouvelle = capacite ? capacite * 2 : 16;
            char **agrandi = realloc(noms, nouvelle * sizeof(char *));
            if (agrandi == NULL)
                break;
            noms = agrandi;
            capacite = nouvelle;
        }
        noms[*nombre] = strdup(entree->d_name);
        if (noms[*nombre] != NULL)
            ++*nombre;
    }
    closedir(d);
    if (*nombre > 1)
        qsort(noms, *nombre, sizeof(char *), comparerNoms);
    return noms;
}

static int emetteurAccepte(X509 *certificat, STACK_OF(X509_NAME) *autorites)
{
    if (autorites == NULL)
        return 0;
    const X509_NAME *emetteur = X509_get_issuer_name(certificat);
    for (int i = 0; i < sk_X509_NAME_num(autorites); ++i) {
        if (X509_NAME_cmp(emetteur, sk_X509_NAME_value(autorites, i)) == 0)
            return 1;
    }
    return 0;
}

/* A file of the store: certificate first, then its key. Keys under a pass phrase
 * are not offered (the stand-in shows no dialog). */
static int lireEntree(const char *chemin, X509 **certificat, EVP_PKEY **cle)
{
    *certificat = NULL;
    *cle = NULL;
    BIO *bio = BIO_new_file(chemin, "r");
    if (bio == NULL)
        return 0;
    *certificat = PEM_read_bio_X509(bio, NULL, NULL, NULL);
    if (*certificat != NULL)
        *cle = PEM_read_bio_PrivateKey(bio, NULL, NULL, (void *)"");
    BIO_free(bio);
    if (*certificat == NULL || *cle == NULL || X509_check_private_key(*certificat, *cle) != 1) {
        X509_free(*certificat);
        EVP_PKEY_free(*cle);
        *certificat = NULL;
        *cle = NULL;
        ERR_clear_error();
        return 0;
    }
    return 1;
}

static int chargerCertificatClient(ENGINE *e, SSL *ssl, STACK_OF(X509_NAME) *autorites, X509 **pcert,
                                   EVP_PKEY **pkey, STACK_OF(X509) **pautres, UI_METHOD *ui, void *donnees)
{
    (void)e;
    (void)ssl;
    (void)ui;
    (void)donnees;
    if (pautres != NULL)
        *pautres = NULL;
    size_t nombre = 0;
    char **noms = listerMagasin(&nombre);
    int trouve = 0;
    for (size_t i = 0; i < nombre; ++i) {
        if (!trouve) {
            size_t taille = strlen(dossierMagasin) + 1 + strlen(noms[i]) + 1;
            char *chemin = malloc(taille);
            if (chemin != NULL) {
                snprintf(chemin, taille, "%s/%s", dossierMagasin, noms[i]);
                X509 *certificat = NULL;
                EVP_PKEY *cle = NULL;
                if (lireEntree(chemin, &certificat, &cle)) {
                    if (emetteurAccepte(certificat, autorites)) {
                        *pcert = certificat;
                        *pkey = cle;
                        trouve = 1;
                    } else {
                        X509_free(certificat);
                        EVP_PKEY_free(cle);
                    }
                }
                free(chemin);
            }
        }
        free(noms[i]);
    }
    free(noms);
    return trouve;
}

static int controler(ENGINE *e, int commande, long i, void *p, void (*f)(void))
{
    (void)e;
    (void)i;
    (void)f;
    if (commande != COMMANDE_MAGASIN)
        return 0;
    char *copie = p != NULL ? strdup((const char *)p) : NULL;
    if (p != NULL && copie == NULL)
        return 0;
    free(dossierMagasin);
    dossierMagasin = copie;
    return 1;
}

static int detruire(ENGINE *e)
{
    (void)e;
    free(dossierMagasin);
    dossierMagasin = NULL;
    return 1;
}

static int lier(ENGINE *e, const char *id)
{
    if (id != NULL && strcmp(id, ID_MOTEUR) != 0)
        return 0;
    if (!ENGINE_set_id(e, ID_MOTEUR) || !ENGINE_set_name(e, NOM_MOTEUR)
        || !ENGINE_set_load_ssl_client_cert_function(e, chargerCertificatClient)
        || !ENGINE_set_cmd_defns(e, commandes) || !ENGINE_set_ctrl_function(e, controler)
        || !ENGINE_set_destroy_function(e, detruire))
        return 0;
    return 1;
}

IMPLEMENT_DYNAMIC_BIND_FN(lier)
IMPLEMENT_DYNAMIC_CHECK_FN()
