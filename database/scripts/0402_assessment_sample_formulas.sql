/* Sample formulas of the assessment for the taxes of the sample regimes. Each
   is added only when no formula of its description exists, so a formula the
   user has changed is never replaced.

   ICMS, ICMS ST and IPI follow the lines of the assessment book:
     debits  = exits' tax + other debits + credit reversals
     credits = entries' tax + other credits + debit reversals
     value   = debits - credits - previous credit balance (- deductions, ICMS only), at least 0
     balance = credits + previous credit balance - debits, at least 0
   ISS stores the tax of the services rendered. PIS and COFINS apply the
   cumulative rates (0,65% and 3%) to the revenue, the bases of exits and
   services. Simples Nacional applies the effective rate of the bracket of the
   previous twelve months' revenue and keeps each month's revenue in the
   branch accumulator "05". */

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO ICMS (MODELO)')) THEN
    INSERT INTO FORMULA (ID_FORMULA, FO_DESCRICAO, FO_FORMULA)
    VALUES (GEN_ID(GEN_FORMULA, 1), 'APURAÇÃO DO ICMS (MODELO)',
'{ Apuração do ICMS (modelo): as linhas do livro de apuração.
  Débitos: saídas, outros débitos e estornos de créditos.
  Créditos: entradas, outros créditos e estornos de débitos.
  Imposto a recolher: débitos menos créditos, saldo credor anterior e deduções.
  Saldo credor: créditos e saldo anterior que passam dos débitos. }
var
  vDebitos, vCreditos, vAnterior, vDeducaoBase, vDeducao, vSaldo: Currency;
begin
  vDebitos := Apuracao.Valor_Imposto(mvSaida) + Apuracao.Valor_OutrosCreDeb(mvSaida)
    + Apuracao.Valor_Estornos(mvSaida);
  vCreditos := Apuracao.Valor_Imposto(mvEntrada) + Apuracao.Valor_OutrosCreDeb(mvEntrada)
    + Apuracao.Valor_Estornos(mvEntrada);
  vAnterior := Apuracao.Valor_Sd_Anterior;
  vDeducaoBase := Abatimento(Id_Empresa, Id_Filial, Apuracao.Tipo_Imposto, Apuracao.Id_Imposto,
    EncodeDate(Ano, Mes, 1), vDeducao);

  vSaldo := vDebitos - vCreditos - vAnterior - vDeducao;
  if vSaldo > 0 then
    Apuracao.Valor := vSaldo
  else
    Apuracao.Valor := 0;

  vSaldo := vCreditos + vAnterior - vDebitos;
  if vSaldo > 0 then
    Apuracao.Valor_Sd_Credor := vSaldo
  else
    Apuracao.Valor_Sd_Credor := 0;

  Apuracao.Gravar;
end.
');

  IF (NOT EXISTS (SELECT 1 FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO ICMS ST E DO IPI (MODELO)')) THEN
    INSERT INTO FORMULA (ID_FORMULA, FO_DESCRICAO, FO_FORMULA)
    VALUES (GEN_ID(GEN_FORMULA, 1), 'APURAÇÃO DO ICMS ST E DO IPI (MODELO)',
'{ Apuração do ICMS por substituição tributária e do IPI (modelo): as linhas dos livros
  de apuração desses impostos, sem deduções. }
var
  vDebitos, vCreditos, vAnterior, vSaldo: Currency;
begin
  vDebitos := Apuracao.Valor_Imposto(mvSaida) + Apuracao.Valor_OutrosCreDeb(mvSaida)
    + Apuracao.Valor_Estornos(mvSaida);
  vCreditos := Apuracao.Valor_Imposto(mvEntrada) + Apuracao.Valor_OutrosCreDeb(mvEntrada)
    + Apuracao.Valor_Estornos(mvEntrada);
  vAnterior := Apuracao.Valor_Sd_Anterior;

  vSaldo := vDebitos - vCreditos - vAnterior;
  if vSaldo > 0 then
    Apuracao.Valor := vSaldo
  else
    Apuracao.Valor := 0;

  vSaldo := vCreditos + vAnterior - vDebitos;
  if vSaldo > 0 then
    Apuracao.Valor_Sd_Credor := vSaldo
  else
    Apuracao.Valor_Sd_Credor := 0;

  Apuracao.Gravar;
end.
');

  IF (NOT EXISTS (SELECT 1 FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO ISS (MODELO)')) THEN
    INSERT INTO FORMULA (ID_FORMULA, FO_DESCRICAO, FO_FORMULA)
    VALUES (GEN_ID(GEN_FORMULA, 1), 'APURAÇÃO DO ISS (MODELO)',
'{ Apuração do ISS (modelo): o imposto das notas de serviços prestados no mês. }
begin
  Apuracao.Valor := Apuracao.Valor_Imposto(mvServico);
  Apuracao.Valor_Sd_Credor := 0;
  Apuracao.Gravar;
end.
');

  IF (NOT EXISTS (SELECT 1 FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)')) THEN
    INSERT INTO FORMULA (ID_FORMULA, FO_DESCRICAO, FO_FORMULA)
    VALUES (GEN_ID(GEN_FORMULA, 1), 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)',
'{ PIS e COFINS cumulativos (modelo): 0,65% (PIS) ou 3% (COFINS) da receita do mês, as
  bases das saídas e dos serviços. }
var
  vReceita, vAliquota: Currency;
begin
  if Apuracao.Tipo_Imposto = tipoPIS then
    vAliquota := 0.65
  else
    vAliquota := 3;
  vReceita := Apuracao.Valor_Base(mvSaida) + Apuracao.Valor_Base(mvServico);
  Apuracao.Valor := RoundTo(vReceita * vAliquota / 100, -2);
  Apuracao.Valor_Sd_Credor := 0;
  Apuracao.Gravar;
end.
');

  IF (NOT EXISTS (SELECT 1 FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO SIMPLES NACIONAL (MODELO)')) THEN
    INSERT INTO FORMULA (ID_FORMULA, FO_DESCRICAO, FO_FORMULA)
    VALUES (GEN_ID(GEN_FORMULA, 1), 'APURAÇÃO DO SIMPLES NACIONAL (MODELO)',
'{ Simples Nacional (modelo): a receita do mês (bases das saídas e dos serviços) pela
  alíquota efetiva da faixa em que cai a receita bruta dos doze meses anteriores, na
  tabela do imposto no regime:
    efetiva = (RBT12 x alíquota nominal / 100 - parcela a deduzir) / RBT12 x 100
  (sem receita anterior, a alíquota nominal da primeira faixa). A receita do mês fica
  no acumulador "05" da filial, com a alíquota efetiva, para os meses seguintes. }
var
  vReceita, vRbt12, vMes, vDeduzir: Currency;
  vNominal, vEfetiva, vAliquotaMes: Double;
  dInicio: TDateTime;
  i: Integer;
begin
  dInicio := EncodeDate(Ano, Mes, 1);
  vReceita := Apuracao.Valor_Base(mvSaida) + Apuracao.Valor_Base(mvServico);

  vRbt12 := 0;
  for i := 1 to 12 do
  begin
    vAliquotaMes := Saldo_Filial(Id_Empresa, Id_Filial, sdSIMPLES, IncMonth(dInicio, -i), vMes);
    vRbt12 := vRbt12 + vMes;
  end;

  vNominal := FaixaTabela(Apuracao.Id_Tabela, vRbt12, dInicio, vDeduzir);
  if vRbt12 > 0 then
    vEfetiva := RoundTo((vRbt12 * vNominal / 100 - vDeduzir) / vRbt12 * 100, -4)
  else
    vEfetiva := vNominal;

  Apuracao.Valor := RoundTo(vReceita * vEfetiva / 100, -2);
  Apuracao.Valor_Sd_Credor := 0;
  Gravar_Saldo_Filial(Id_Empresa, Id_Filial, sdSIMPLES, dInicio, vEfetiva, vReceita);
  Apuracao.Gravar;
end.
');
END^

/* The sample regimes: "Regime Normal (modelo)" assesses ICMS, ICMS ST, IPI, ISS,
   PIS and COFINS monthly, in that order; "Simples Nacional (modelo)" assesses
   Simples Nacional monthly with the first annex's table. Each tax is the first
   of its type; a regime of that name that exists is left as it is. */
EXECUTE BLOCK AS
DECLARE VARIABLE REGIME INTEGER;
DECLARE VARIABLE ORDEM INTEGER;
DECLARE VARIABLE TIPO CHAR(2);
DECLARE VARIABLE FORMULA_NOME VARCHAR(60);
DECLARE VARIABLE IMPOSTO INTEGER;
DECLARE VARIABLE FORMULA INTEGER;
DECLARE VARIABLE TABELA INTEGER;
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM REGIME_TRIBUTARIO WHERE RE_DESCRICAO = 'Regime Normal (modelo)')) THEN
  BEGIN
    REGIME = GEN_ID(GEN_REGIME_TRIBUTARIO, 1);
    INSERT INTO REGIME_TRIBUTARIO (ID_REGIME, RE_DESCRICAO) VALUES (:REGIME, 'Regime Normal (modelo)');
    ORDEM = 0;
    FOR SELECT T, F FROM (
          SELECT 1 AS N, '02' AS T, 'APURAÇÃO DO ICMS (MODELO)' AS F FROM RDB$DATABASE
          UNION ALL SELECT 2, '00', 'APURAÇÃO DO ICMS ST E DO IPI (MODELO)' FROM RDB$DATABASE
          UNION ALL SELECT 3, '03', 'APURAÇÃO DO ICMS ST E DO IPI (MODELO)' FROM RDB$DATABASE
          UNION ALL SELECT 4, '06', 'APURAÇÃO DO ISS (MODELO)' FROM RDB$DATABASE
          UNION ALL SELECT 5, '12', 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)' FROM RDB$DATABASE
          UNION ALL SELECT 6, '04', 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)' FROM RDB$DATABASE) X
        ORDER BY N
        INTO :TIPO, :FORMULA_NOME
    DO
    BEGIN
      IMPOSTO = NULL;
      SELECT MIN(ID_IMPOSTO) FROM IMPOSTO WHERE IM_TIPO = :TIPO INTO :IMPOSTO;
      SELECT MIN(ID_FORMULA) FROM FORMULA WHERE FO_DESCRICAO = :FORMULA_NOME INTO :FORMULA;
      IF (IMPOSTO IS NOT NULL) THEN
      BEGIN
        ORDEM = ORDEM + 1;
        INSERT INTO IMPOSTO_REGIME (ID_REGIME, ID_IMPOSTO, IR_VIGORA, IR_PERIODO, ID_FORMULA, IR_DEPENDE)
        VALUES (:REGIME, :IMPOSTO, '2000-01-01', 'M', :FORMULA, :ORDEM);
      END
    END
  END

  IF (NOT EXISTS (SELECT 1 FROM REGIME_TRIBUTARIO WHERE RE_DESCRICAO = 'Simples Nacional (modelo)')) THEN
  BEGIN
    REGIME = GEN_ID(GEN_REGIME_TRIBUTARIO, 1);
    INSERT INTO REGIME_TRIBUTARIO (ID_REGIME, RE_DESCRICAO) VALUES (:REGIME, 'Simples Nacional (modelo)');
    IMPOSTO = NULL;
    SELECT MIN(ID_IMPOSTO) FROM IMPOSTO WHERE IM_TIPO = '17' INTO :IMPOSTO;
    SELECT MIN(ID_FORMULA) FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO SIMPLES NACIONAL (MODELO)'
      INTO :FORMULA;
    SELECT MIN(ID_TABELA) FROM TABELA WHERE TB_DESCRICAO = 'SIMPLES NACIONAL - ANEXO I (COMÉRCIO)' INTO :TABELA;
    IF (IMPOSTO IS NOT NULL) THEN
      INSERT INTO IMPOSTO_REGIME (ID_REGIME, ID_IMPOSTO, IR_VIGORA, ID_TABELA, IR_PERIODO, ID_FORMULA, IR_DEPENDE)
      VALUES (:REGIME, :IMPOSTO, '2000-01-01', :TABELA, 'M', :FORMULA, 1);
  END
END^

SET TERM ; ^
