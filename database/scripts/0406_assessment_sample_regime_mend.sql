/* The sample regime "Regime Normal (modelo)" mended, for new and older databases alike:

   - PIS and COFINS: the sample formula took the revenue only from the bases of the PIS and
     COFINS lines of the documents, which the entry screens do not write, and so assessed 0.
     Without such lines it now takes the month's accounting value of the sales' ICMS lines and of
     the services' ISS lines. The formula is replaced only where its text is still the one 0402
     wrote: a formula the user changed stays as it is.
   - Rate difference ("01", DIF. ALÍQUOTA): the DMA needs a tax of this type in the branch's
     regime. A tax of the type is added when none exists, with a sample formula (the rate
     difference owed on the month's entries, less other credits and the previous balance), and
     joins the regime after its last tax when the regime has no tax of the type. */

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  UPDATE FORMULA SET FO_FORMULA = '{ PIS e COFINS cumulativos (modelo): 0,65% (PIS) ou 3% (COFINS) da receita do mês: as bases
  das linhas de PIS ou COFINS das saídas e dos serviços, quando os documentos as têm; senão o
  valor contábil das saídas (as linhas de ICMS) e dos serviços prestados (as linhas de ISS). }
var
  vReceita, vAliquota, vBase, vImposto, vIsentas, vOutras, vContabil: Currency;
  dMes: TDateTime;
begin
  if Apuracao.Tipo_Imposto = tipoPIS then
    vAliquota := 0.65
  else
    vAliquota := 3;
  vReceita := Apuracao.Valor_Base(mvSaida) + Apuracao.Valor_Base(mvServico);
  if vReceita = 0 then
  begin
    dMes := EncodeDate(Ano, Mes, 1);
    vBase := SaldoApurado(Id_Empresa, Id_Filial, tipoICMS, 0, mvSaida, dMes, False,
      vImposto, vIsentas, vOutras, vContabil);
    vReceita := vContabil;
    vBase := SaldoApurado(Id_Empresa, Id_Filial, tipoISS, 0, mvServico, dMes, False,
      vImposto, vIsentas, vOutras, vContabil);
    vReceita := vReceita + vContabil;
  end;
  Apuracao.Valor := RoundTo(vReceita * vAliquota / 100, -2);
  Apuracao.Valor_Sd_Credor := 0;
  Apuracao.Gravar;
end.
'
   WHERE FO_DESCRICAO = 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)'
     AND FO_FORMULA = '{ PIS e COFINS cumulativos (modelo): 0,65% (PIS) ou 3% (COFINS) da receita do mês, as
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
';
END^

EXECUTE BLOCK AS
DECLARE VARIABLE REGIME INTEGER;
DECLARE VARIABLE IMPOSTO INTEGER;
DECLARE VARIABLE FORMULA INTEGER;
DECLARE VARIABLE ORDEM INTEGER;
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM IMPOSTO WHERE IM_TIPO = '01')) THEN
    INSERT INTO IMPOSTO (ID_IMPOSTO, IM_DESCRICAO, IM_TITULO, IM_TIPO, IM_VISUALIZAR_LANCAMENTO,
                         IM_APURAR_PELA_MATRIZ, IM_BASE, IM_IMPOSTO, IM_ISENTAS, IM_OUTRAS)
    VALUES (GEN_ID(GEN_IMPOSTO, 1), 'DIFERENCIAL DE ALÍQUOTA', 'DIF. ALÍQUOTA', '01', '1', 'N',
            '0', '0', '0', '0');

  IF (NOT EXISTS (SELECT 1 FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO DIFERENCIAL DE ALÍQUOTA (MODELO)')) THEN
    INSERT INTO FORMULA (ID_FORMULA, FO_DESCRICAO, FO_FORMULA)
    VALUES (GEN_ID(GEN_FORMULA, 1), 'APURAÇÃO DO DIFERENCIAL DE ALÍQUOTA (MODELO)',
'{ Diferencial de alíquota (modelo): o imposto das linhas de diferencial das entradas do mês,
  com outros débitos e estornos de créditos, menos outros créditos, estornos de débitos e o
  saldo credor anterior. }
var
  vDebitos, vCreditos, vAnterior, vSaldo: Currency;
begin
  vDebitos := Apuracao.Valor_Imposto(mvEntrada) + Apuracao.Valor_OutrosCreDeb(mvSaida)
    + Apuracao.Valor_Estornos(mvSaida);
  vCreditos := Apuracao.Valor_OutrosCreDeb(mvEntrada) + Apuracao.Valor_Estornos(mvEntrada);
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

  REGIME = NULL;
  SELECT MIN(ID_REGIME) FROM REGIME_TRIBUTARIO WHERE RE_DESCRICAO = 'Regime Normal (modelo)' INTO :REGIME;
  IF (REGIME IS NOT NULL AND NOT EXISTS (SELECT 1 FROM IMPOSTO_REGIME R JOIN IMPOSTO I ON I.ID_IMPOSTO = R.ID_IMPOSTO
                                          WHERE R.ID_REGIME = :REGIME AND I.IM_TIPO = '01')) THEN
  BEGIN
    SELECT MIN(ID_IMPOSTO) FROM IMPOSTO WHERE IM_TIPO = '01' INTO :IMPOSTO;
    SELECT MIN(ID_FORMULA) FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO DIFERENCIAL DE ALÍQUOTA (MODELO)'
      INTO :FORMULA;
    SELECT COALESCE(MAX(IR_DEPENDE), 0) + 1 FROM IMPOSTO_REGIME WHERE ID_REGIME = :REGIME INTO :ORDEM;
    INSERT INTO IMPOSTO_REGIME (ID_REGIME, ID_IMPOSTO, IR_VIGORA, IR_PERIODO, ID_FORMULA, IR_DEPENDE)
    VALUES (:REGIME, :IMPOSTO, '2000-01-01', 'M', :FORMULA, :ORDEM);
  END
END^

SET TERM ; ^
