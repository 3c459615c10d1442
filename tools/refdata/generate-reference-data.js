#!/usr/bin/env node
// Writes database/scripts/0280_reference_data.sql, the reference data of a new database:
// municipalities with their IBGE codes, countries with their Banco Central codes, and the
// CFOP table. Run at development time only; the generated SQL is what the repository keeps.
//
//   npm install --prefix /tmp/refdata @brazilian-utils/brazilian-utils@2.4.0
//   node tools/refdata/generate-reference-data.js /tmp/refdata/node_modules/@brazilian-utils/brazilian-utils
//
// The municipalities and the CFOP codes with their descriptions come from that package's data
// tables; the countries from paises-bacen.tsv beside this file. CFOP descriptions are shortened
// to the 60 characters of CF_DESCRICAO by the abbreviations below.
'use strict';
const fs = require('fs');
const path = require('path');

const pkgDir = process.argv[2];
if (!pkgDir) {
    console.error('uso: generate-reference-data.js <pasta do pacote @brazilian-utils/brazilian-utils>');
    process.exit(2);
}
const pkg = JSON.parse(fs.readFileSync(path.join(pkgDir, 'package.json'), 'utf8'));
const dist = path.join(pkgDir, 'dist');
const { getMunicipalities } = require(path.join(dist, 'get-municipalities.cjs'));
const cfopFile = fs.readdirSync(dist).find((f) => /^cfop-.*\.cjs$/.test(f));
const cfopModule = require(path.join(dist, cfopFile));
const cfopTable = Object.values(cfopModule).find((v) => v && typeof v === 'object' && !(v instanceof RegExp));

const repo = path.resolve(__dirname, '..', '..');
const out = path.join(repo, 'database', 'scripts', '0280_reference_data.sql');

// Salvador keeps the id by which the SINTEGRA import and the DMS name it.
const FIXED_IDS = { 2927408: 27400 };

function sqlText(s) {
    return s.replace(/'/g, "''");
}

// Splits rows "a;b;c" joined by "|" into literals of at most `limit` characters: a literal
// reaches the server in the connection's character set (UTF8, up to 4 bytes a character), and a
// text value holds at most 32,765 bytes.
function chunks(rows, limit) {
    const out = [];
    let cur = '';
    for (const r of rows) {
        const piece = r + '|';
        if ((cur + piece).length > limit) {
            out.push(cur);
            cur = '';
        }
        cur += piece;
    }
    if (cur) out.push(cur);
    return out;
}

// ------------------------------------------------------------------ municipalities
const municipalities = getMunicipalities()
    .map((m) => ({ code: Number(m.code), uf: m.stateCode, name: m.name.toLocaleUpperCase('pt-BR') }))
    .sort((a, b) => a.code - b.code);
for (const m of municipalities) {
    if (m.name.length > 50 || m.name.includes('|') || m.name.includes(';'))
        throw new Error('nome de município fora do formato: ' + m.name);
}

// ------------------------------------------------------------------ countries
const countries = fs.readFileSync(path.join(__dirname, 'paises-bacen.tsv'), 'utf8')
    .split('\n').filter((l) => l.trim())
    .map((l) => { const [code, name] = l.split('\t'); return { code: code.trim(), name: name.trim() }; });

// ------------------------------------------------------------------ CFOP
const abbreviations = [
    [/,? ou qualquer venda de mercadoria efetuada pelo MEI com exceção das saídas classificadas nos códigos [0-9., e]+/gi, ' (inclusive MEI)'],
    [/ efetuada pelo MEI com exceção d[ao]s classificad[ao]s nos códigos [0-9., e]+/gi, ' do MEI'],
    [/adquiridas? ou recebidas? de terceiros/gi, 'adq. de terceiros'],
    [/mercadorias?/gi, 'merc.'],
    [/industrialização/gi, 'industr.'],
    [/industrializador/gi, 'industrializ.'],
    [/comercialização/gi, 'comerc.'],
    [/estabelecimento/gi, 'estab.'],
    [/substituição tributária/gi, 'ST'],
    [/contribuinte/gi, 'contrib.'],
    [/ativo imobilizado/gi, 'imob.'],
    [/material de uso ou consumo/gi, 'mat. uso/consumo'],
    [/prestaç(ão|ões) de serviços?/gi, 'prest. serv.'],
    [/serviços?/gi, 'serv.'],
    [/transporte/gi, 'transp.'],
    [/devolução/gi, 'devol.'],
    [/destinad[ao]s? (a|à|ao|às|aos) /gi, 'p/ '],
    [/ para /gi, ' p/ '],
    [/produção/gi, 'prod.'],
    [/recebimento/gi, 'receb.'],
    [/recebida anteriormente/gi, 'receb. antes'],
    [/anteriormente/gi, 'antes'],
    [/remessa/gi, 'rem.'],
    [/exportação/gi, 'export.'],
    [/importação/gi, 'import.'],
    [/operaç(ão|ões)/gi, 'op.'],
    [/energia elétrica/gi, 'energia elétr.'],
    [/comunicação/gi, 'comunic.'],
    [/combustíveis? ou lubrificantes?/gi, 'combust./lubrif.'],
    [/consignação/gi, 'consig.'],
    [/ em op\. com (merc\.|produto) sujeit[ao] ao regime de ST/gi, ' c/ ST'],
    [/ cuja merc\. está sujeita ao regime de ST/gi, ' c/ ST'],
    [/ sujeit[ao]s? ao regime de ST/gi, ' c/ ST'],
    [/Zona Franca de Manaus ou Áreas de Livre Comércio/gi, 'ZFM/ALC'],
    [/ - Sistema de Integração e Parceria Rural/gi, ' (integr. rural)'],
    [/Sistema de Integração e Parceria Rural/gi, 'integr. rural'],
    [/em ato cooperativo/gi, '(ato coop.)'],
    [/com previsão de posterior ajuste ou fixação de preço/gi, 'p/ ajuste de preço'],
    [/previsão de posterior ajuste ou fixação de preço/gi, 'ajuste de preço'],
    [/Aquisição/gi, 'Aquis.'],
    [/Transferência/gi, 'Transf.'],
    [/adquirente originário/gi, 'adquirente orig.'],
    [/vendedor remetente/gi, 'vendedor'],
    [/ ou prod\. rural/gi, '/prod. rural'],
    [/estab\. de prestador/gi, 'prestador'],
    [/geradora ou de distribuidora de/gi, 'gerador/distrib.'],
    [/execução de serv\. da mesma natureza/gi, 'serv. de mesma natureza'],
    [/encomenda p\/ receb\. futuro/gi, 'venda p/ entrega futura'],
    [/originada de /gi, 'de '],
    [/inclusive quando remetidas antes (com|p\/) /gi, ''],
    [/ e insumo importado sob o Regime Aduaneiro Especial de Entreposto Industrial sob Controle Informatizado do Sistema Público de Escrituração Digital \(Recof-Sped\)/gi, ' (Recof-Sped)'],
    [/Regime Aduaneiro Especial de Entreposto Industrial sob Controle Informatizado do Sistema Público de Escrituração Digital \(Recof-Sped\)/gi, 'Recof-Sped'],
    [/Regime Aduaneiro Especial de Entreposto Industrial sob Controle Informatizado \(Recof\)/gi, 'Recof'],
    [/ referente (à|ao) /gi, ' de '],
    [/ no mercado interno/gi, ''],
    [/mercado externo/gi, 'exterior'],
    [/com fim específico de export\./gi, 'p/ fim de export.'],
    [/fim específico de export\./gi, 'fim de export.'],
    [/depósito fechado/gi, 'dep. fechado'],
    [/armazém geral/gi, 'armaz. geral'],
    [/demonstração/gi, 'demonstr.'],
    [/conserto ou reparo/gi, 'conserto'],
    [/utilização/gi, 'uso'],
    [/simbólic([ao])/gi, 'simb.'],
    [/bem do imob\./gi, 'bem do imob.'],
    [/ decorrente d[eao] /gi, ' por '],
    [/ da mesma empresa/gi, ''],
    [/ ou de terceiros?/gi, ''],
    [/, inclusive simb\.,/gi, ''],
    [/,? ou qualquer devol\. de merc\. do MEI/gi, ' (inclusive MEI)'],
    [/, na condição de contrib\. substituído/gi, ' (contrib. substituído)'],
    [/, na condição de contrib\. substituto/gi, ' (contrib. substituto)'],
    [/Lançamento efetuado em decorrência de emissão de documento fiscal relativo a op\. ou prest\. também registrada em equipamento Emissor de Cupom Fiscal - ECF/gi, 'Lançamento de documento fiscal de op. também registrada em ECF'],
];

function shorten(text) {
    let s = text;
    for (const [re, r] of abbreviations) s = s.replace(re, r);
    s = s.replace(/\s+/g, ' ').replace(/\s+,/g, ',').trim();
    s = s.charAt(0).toUpperCase() + s.slice(1);
    if (s.length > 60) {
        // Cut at the last word that fits, without a dangling connective or comma.
        let cut = s.slice(0, 60);
        const space = cut.lastIndexOf(' ');
        if (space > 30) cut = cut.slice(0, space);
        cut = cut.replace(/[ ,;(-]+$/, '').replace(/ (de|da|do|das|dos|e|ou|em|p\/|a|à|ao|com|por|c\/|no|na)$/i, '');
        s = cut.replace(/[ ,;(-]+$/, '');
    }
    return s.toLocaleUpperCase('pt-BR');
}

// The fiscal class (CF_CLASSE_FISCAL) of a code by its group in the table; the user can change it.
function fiscalClass(code) {
    const n = Number(code.slice(1)); // the three digits after the direction
    const entry = code[0] <= '3';
    if (n >= 151 && n <= 159) return '03';
    if (n >= 201 && n <= 213) return '06';
    if (n >= 251 && n <= 258) return '08';
    if (n >= 301 && n <= 307) return '09';
    if (n >= 351 && n <= 360) return '07';
    if (n === 932) return '07';
    if (n >= 401 && n <= 407) return '00';
    if (n === 408 || n === 409) return '03';
    if (n >= 410 && n <= 413) return '06';
    if (n === 503 || n === 504 || n === 505 || n === 506) return entry ? '06' : '11';
    if (n === 551) return '01';
    if (n === 552) return '04';
    if (n === 553) return '06';
    if (n === 556) return entry ? '02' : '06';
    if (n === 557) return '05';
    if (n >= 651 && n <= 657) return '12';
    if (n === 658 || n === 659) return '03';
    if (n >= 660 && n <= 662) return '06';
    if (n === 667) return '12';
    if (n >= 101 && n <= 139) return '00';
    return '11';
}

const cfops = Object.keys(cfopTable).sort().map((c) => ({
    id: c[0] + '.' + c.slice(1),
    tipo: c[0] <= '3' ? 'E' : 'S',
    classe: fiscalClass(c),
    desc: shorten(cfopTable[c]),
}));
for (const c of cfops) if (c.desc.length > 60 || /[|;]/.test(c.desc)) throw new Error('descrição fora do formato: ' + c.id);

// ------------------------------------------------------------------ the script
const today = new Date().toISOString().slice(0, 10);
const L = [];
L.push(`/* Reference data of a new database: every Brazilian municipality with its IBGE code and
   state, the countries with the codes of the Banco Central table (the NF-e's cPais), and the
   CFOP table. Generated by tools/refdata/generate-reference-data.js on ${today}; do not edit.

   Sources (facts only):
   - municipalities (${municipalities.length}) and the CFOP codes (${cfops.length}) with their descriptions:
     the tables of the npm package ${pkg.name} ${pkg.version} (published 2026-09-17),
     which carries IBGE's territorial division (municipality codes) and the CFOP table of the
     Convênio s/nº de 1970 (Ajuste SINIEF 07/2001 and later), consolidated annex;
   - countries (${countries.length}): Tabela de Países do Banco Central do Brasil (BACEN), the codes the
     NF-e's cPais takes, as listed in tools/refdata/paises-bacen.tsv (read in 2026).
   CFOP descriptions are shortened to the 60 characters of CF_DESCRICAO; the fiscal class is the
   one of the code's group of the table (purchases and sales "00", transfers "03", returns "06",
   energy "08", communication "09", transport "07", fixed assets "01"/"04", use and consumption
   "02"/"05", fuel "12", the others "11"), which the user may change.

   Only what a database lacks is added, so an upgrade keeps every row a user made or changed:
   - a municipality is skipped when one of its state already has its IBGE code or its name
     (compared without case or accents), or when its id is taken by the same code; its id is
     its IBGE code, except Salvador, which keeps 27400, the id the SINTEGRA import and the DMS
     give it; an id taken by another row falls back to the IBGE code, then to GEN_MUNICIPIO;
   - a country is skipped when one has its code (leading zeros aside) or its name; new ones take
     their id from GEN_PAIS;
   - a CFOP is skipped when its code exists. */

SET TERM ^ ;
`);

function municipalityBlock(data) {
    return `EXECUTE BLOCK AS
DECLARE DADOS VARCHAR(8000);
DECLARE TAMANHO INTEGER;
DECLARE P INTEGER = 1;
DECLARE Q INTEGER;
DECLARE R INTEGER;
DECLARE LINHA VARCHAR(100);
DECLARE COD INTEGER;
DECLARE UF CHAR(2);
DECLARE NOME VARCHAR(50);
DECLARE ID INTEGER;
DECLARE NOVO CHAR(1);
BEGIN
  /* A database without municipalities takes every row without the look-ups. */
  NOVO = RDB$GET_CONTEXT('USER_TRANSACTION', 'VT_MUNICIPIOS_NOVOS');
  IF (NOVO IS NULL) THEN
  BEGIN
    NOVO = IIF(EXISTS (SELECT 1 FROM MUNICIPIO), 'N', 'S');
    P = RDB$SET_CONTEXT('USER_TRANSACTION', 'VT_MUNICIPIOS_NOVOS', NOVO);
    P = 1;
  END
  DADOS = '${sqlText(data)}';
  TAMANHO = CHAR_LENGTH(DADOS);
  WHILE (P <= TAMANHO) DO
  BEGIN
    Q = POSITION('|', DADOS, P);
    LINHA = SUBSTRING(DADOS FROM P FOR Q - P);
    P = Q + 1;
    Q = POSITION(';', LINHA);
    R = POSITION(';', LINHA, Q + 1);
    COD = CAST(SUBSTRING(LINHA FROM 1 FOR Q - 1) AS INTEGER);
    UF = SUBSTRING(LINHA FROM Q + 1 FOR R - Q - 1);
    NOME = SUBSTRING(LINHA FROM R + 1);
    ID = CASE COD ${Object.entries(FIXED_IDS).map(([c, id]) => `WHEN ${c} THEN ${id}`).join(' ')} ELSE COD END;
    IF (NOVO = 'S') THEN
      INSERT INTO MUNICIPIO (ID_MUNICIPIO, MU_DESCRICAO, ID_UF, MU_CODIGO_IBGE, DT_UPDATE)
      VALUES (:ID, :NOME, :UF, :COD, CURRENT_TIMESTAMP);
    ELSE IF (NOT EXISTS (SELECT 1 FROM MUNICIPIO M
                          WHERE M.ID_UF = :UF
                            AND (M.MU_CODIGO_IBGE = :COD OR M.MU_DESCRICAO COLLATE WIN_PTBR = :NOME))
             AND NOT EXISTS (SELECT 1 FROM MUNICIPIO M WHERE M.ID_MUNICIPIO = :COD AND M.MU_CODIGO_IBGE = :COD)) THEN
    BEGIN
      IF (EXISTS (SELECT 1 FROM MUNICIPIO M WHERE M.ID_MUNICIPIO = :ID)) THEN
        ID = COD;
      IF (EXISTS (SELECT 1 FROM MUNICIPIO M WHERE M.ID_MUNICIPIO = :ID)) THEN
        ID = GEN_ID(GEN_MUNICIPIO, 1);
      INSERT INTO MUNICIPIO (ID_MUNICIPIO, MU_DESCRICAO, ID_UF, MU_CODIGO_IBGE, DT_UPDATE)
      VALUES (:ID, :NOME, :UF, :COD, CURRENT_TIMESTAMP);
    END
  END
END^
`;
}

const LIMIT = 8000;
L.push(`/* Municipalities: IBGE code;state;name, rows separated by "|". */`);
for (const data of chunks(municipalities.map((m) => `${m.code};${m.uf};${m.name}`), LIMIT))
    L.push(municipalityBlock(data));

L.push(`/* Countries: Banco Central code;name. */
EXECUTE BLOCK AS
DECLARE DADOS VARCHAR(8000);
DECLARE TAMANHO INTEGER;
DECLARE P INTEGER = 1;
DECLARE Q INTEGER;
DECLARE LINHA VARCHAR(100);
DECLARE COD VARCHAR(10);
DECLARE NOME VARCHAR(60);
BEGIN
  DADOS = '${sqlText(chunks(countries.map((c) => `${c.code};${c.name}`), 8000)[0])}';
  TAMANHO = CHAR_LENGTH(DADOS);
  WHILE (P <= TAMANHO) DO
  BEGIN
    Q = POSITION('|', DADOS, P);
    LINHA = SUBSTRING(DADOS FROM P FOR Q - P);
    P = Q + 1;
    Q = POSITION(';', LINHA);
    COD = SUBSTRING(LINHA FROM 1 FOR Q - 1);
    NOME = SUBSTRING(LINHA FROM Q + 1);
    IF (NOT EXISTS (SELECT 1 FROM PAIS A
                     WHERE TRIM(LEADING '0' FROM TRIM(A.PA_CODIGO)) = TRIM(LEADING '0' FROM :COD)
                        OR A.PA_DESCRICAO COLLATE WIN_PTBR = :NOME)) THEN
      INSERT INTO PAIS (ID_PAIS, PA_CODIGO, PA_DESCRICAO, DT_UPDATE)
      VALUES (GEN_ID(GEN_PAIS, 1), :COD, :NOME, CURRENT_TIMESTAMP);
  END
END^
`);

function cfopBlock(data) {
    return `EXECUTE BLOCK AS
DECLARE DADOS VARCHAR(8000);
DECLARE TAMANHO INTEGER;
DECLARE P INTEGER = 1;
DECLARE Q INTEGER;
DECLARE LINHA VARCHAR(100);
DECLARE COD CHAR(5);
BEGIN
  DADOS = '${sqlText(data)}';
  TAMANHO = CHAR_LENGTH(DADOS);
  WHILE (P <= TAMANHO) DO
  BEGIN
    Q = POSITION('|', DADOS, P);
    LINHA = SUBSTRING(DADOS FROM P FOR Q - P);
    P = Q + 1;
    COD = SUBSTRING(LINHA FROM 1 FOR 5);
    IF (NOT EXISTS (SELECT 1 FROM CODIGO_FISCAL C WHERE C.ID_CODIGO_FISCAL = :COD)) THEN
      INSERT INTO CODIGO_FISCAL (ID_CODIGO_FISCAL, CF_TIPO, CF_CLASSE_FISCAL, CF_DESCRICAO,
                                 CF_DETALHE_FISCAL, DT_UPDATE)
      VALUES (:COD, SUBSTRING(:LINHA FROM 7 FOR 1), SUBSTRING(:LINHA FROM 9 FOR 2),
              SUBSTRING(:LINHA FROM 12), 'N', CURRENT_TIMESTAMP);
  END
END^
`;
}
L.push(`/* CFOP: code;direction (E entries, S exits);fiscal class;description. */`);
for (const data of chunks(cfops.map((c) => `${c.id};${c.tipo};${c.classe};${c.desc}`), LIMIT))
    L.push(cfopBlock(data));

L.push(`SET TERM ; ^
`);
fs.writeFileSync(out, L.join('\n'));
console.log(`${out}: ${municipalities.length} municípios, ${countries.length} países, ${cfops.length} CFOPs`);
