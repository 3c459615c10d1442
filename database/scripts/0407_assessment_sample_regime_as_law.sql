/* The sample regime "Regime Normal (modelo)" computed as the law asks, for new and older
   databases alike (each change only where the sample is still as the earlier scripts left it,
   so a tax or formula the user changed stays as it is):

   - IPI ("03") and ICMS ST ("00"): their tax is part of the document's total, so it counts in
     the accounting value on the entries as in the assessment (IM_IMPOSTO "3"): the entry
     screens then give the document's total (goods + IPI + ST + expenses) without the user
     typing it, and the books, the assessment book and the SINTEGRA file print that one value.
   - ICMS ST: the tax a supplier withheld on a purchase is not a credit of the buyer it was
     withheld from; only the entries of returns (fiscal class "06") credit it.
   - PIS and COFINS (cumulative): the revenue is that of the sales and services of the month;
     transfers, remittances for repair and the other exits that are no revenue stay out, as do
     cancelled services and the IPI inside the base of a sale to a non-contributor.
   - Services taken: an ISS tax of type "15", shown on the services taken, joins the regime
     after its last tax with a formula of its own, so that the ISS withheld from a provider can
     be typed and assessed. */

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  UPDATE IMPOSTO SET IM_IMPOSTO = '3'
   WHERE ((IM_TIPO = '00' AND IM_DESCRICAO = 'ICMS SUBSTITUIÇÃO TRIBUTÁRIA') OR (IM_TIPO = '03' AND IM_DESCRICAO = 'IPI'))
     AND IM_BASE = '0' AND IM_IMPOSTO = '2' AND IM_ISENTAS = '0' AND IM_OUTRAS = '0';

  UPDATE FORMULA SET FO_FORMULA = '{ Apuração do ICMS por substituição tributária e do IPI (modelo): as linhas dos livros
  de apuração desses impostos, sem deduções. No ICMS ST, o imposto que o fornecedor reteve
  numa compra não é crédito de quem a recebe como substituído: só as entradas de devolução
  (classe fiscal de devolução) creditam o imposto retido antes na venda. }
var
  vDebitos, vCreditos, vAnterior, vSaldo, vBase, vImposto, vIsentas, vOutras, vContabil: Currency;
begin
  vDebitos := Apuracao.Valor_Imposto(mvSaida) + Apuracao.Valor_OutrosCreDeb(mvSaida)
    + Apuracao.Valor_Estornos(mvSaida);
  if Apuracao.Tipo_Imposto = tipoSUBST then
  begin
    vBase := TotalClasseFiscal(Id_Empresa, Id_Filial, Apuracao.Tipo_Imposto, Apuracao.Id_Imposto,
      mvEntrada, cf_DEVOLUCAO, EncodeDate(Ano, Mes, 1), False, vImposto, vIsentas, vOutras, vContabil);
    vCreditos := vImposto;
  end
  else
    vCreditos := Apuracao.Valor_Imposto(mvEntrada);
  vCreditos := vCreditos + Apuracao.Valor_OutrosCreDeb(mvEntrada) + Apuracao.Valor_Estornos(mvEntrada);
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
'
   WHERE FO_DESCRICAO = 'APURAÇÃO DO ICMS ST E DO IPI (MODELO)'
     AND FO_FORMULA = '{ Apuração do ICMS por substituição tributária e do IPI (modelo): as linhas dos livros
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
';

  UPDATE FORMULA SET FO_FORMULA = '{ PIS e COFINS cumulativos (modelo): 0,65% (PIS) ou 3% (COFINS) da receita bruta do mês:
  as saídas que são receita (classes fiscais de compra e venda, transporte, energia elétrica,
  comunicação e combustíveis: transferências entre filiais, remessas para conserto e as outras
  saídas que não são receita ficam fora), sem o IPI que está dentro da base de quem não é
  contribuinte, e os serviços prestados que não foram cancelados. Quando os documentos têm
  linhas de PIS ou COFINS, as bases dessas linhas nas mesmas saídas e nos serviços. }
var
  vReceita, vAliquota, vBase, vImposto, vIsentas, vOutras, vContabil, vMercadorias, vContribuintes: Currency;
  dMes: TDateTime;
  sClasses: String;
begin
  if Apuracao.Tipo_Imposto = tipoPIS then
    vAliquota := 0.65
  else
    vAliquota := 3;
  dMes := EncodeDate(Ano, Mes, 1);
  sClasses := cf_COMPRA_VENDA + cf_TRANSPORTE + cf_ENERGIA_ELETRICA + cf_COMUNICACAO + ''12'';
  vReceita := TotalClasseFiscal(Id_Empresa, Id_Filial, Apuracao.Tipo_Imposto, Apuracao.Id_Imposto,
    mvSaida, sClasses, dMes, False, vImposto, vIsentas, vOutras, vContabil)
    + Apuracao.Valor_Base(mvServico);
  if vReceita = 0 then
  begin
    { As mercadorias e despesas das linhas de ICMS; o valor contábil soma a elas o IPI e o ST de
      quem é contribuinte, que não são receita. }
    vBase := TotalClasseFiscal(Id_Empresa, Id_Filial, tipoICMS, 0, mvSaida, sClasses, dMes, False,
      vImposto, vIsentas, vOutras, vContabil);
    vMercadorias := vBase + vIsentas + vOutras;
    vContribuintes := vContabil - vMercadorias;
    { O IPI de quem não é contribuinte está dentro da base do ICMS e sai da receita: o IPI das
      saídas menos o dos contribuintes (o valor contábil das linhas de IPI). }
    vBase := TotalClasseFiscal(Id_Empresa, Id_Filial, tipoIPI, 0, mvSaida, sClasses, dMes, False,
      vImposto, vIsentas, vOutras, vContabil);
    vReceita := vMercadorias - (vImposto - (vContabil - vContribuintes));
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
     AND FO_FORMULA = '{ PIS e COFINS cumulativos (modelo): 0,65% (PIS) ou 3% (COFINS) da receita do mês: as bases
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
';
END^

EXECUTE BLOCK AS
DECLARE VARIABLE REGIME INTEGER;
DECLARE VARIABLE IMPOSTO INTEGER;
DECLARE VARIABLE FORMULA INTEGER;
DECLARE VARIABLE ORDEM INTEGER;
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM IMPOSTO WHERE IM_TIPO = '15')) THEN
    INSERT INTO IMPOSTO (ID_IMPOSTO, IM_DESCRICAO, IM_TITULO, IM_TIPO, IM_VISUALIZAR_LANCAMENTO,
                         IM_APURAR_PELA_MATRIZ, IM_BASE, IM_IMPOSTO, IM_ISENTAS, IM_OUTRAS)
    VALUES (GEN_ID(GEN_IMPOSTO, 1), 'ISS SERVIÇO TOMADO', 'ISS TOMADO', '15', '5', 'N',
            '3', '0', '3', '3');

  IF (NOT EXISTS (SELECT 1 FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO ISS DE SERVIÇOS TOMADOS (MODELO)')) THEN
    INSERT INTO FORMULA (ID_FORMULA, FO_DESCRICAO, FO_FORMULA)
    VALUES (GEN_ID(GEN_FORMULA, 1), 'APURAÇÃO DO ISS DE SERVIÇOS TOMADOS (MODELO)',
'{ ISS de serviços tomados (modelo): o ISS que a filial reteve dos prestadores nas notas de
  serviços tomadas no mês, que ela recolhe como responsável. }
begin
  Apuracao.Valor := Apuracao.Valor_Imposto(mvServico);
  Apuracao.Valor_Sd_Credor := 0;
  Apuracao.Gravar;
end.
');

  REGIME = NULL;
  SELECT MIN(ID_REGIME) FROM REGIME_TRIBUTARIO WHERE RE_DESCRICAO = 'Regime Normal (modelo)' INTO :REGIME;
  IF (REGIME IS NOT NULL AND NOT EXISTS (SELECT 1 FROM IMPOSTO_REGIME R JOIN IMPOSTO I ON I.ID_IMPOSTO = R.ID_IMPOSTO
                                          WHERE R.ID_REGIME = :REGIME AND I.IM_TIPO = '15')) THEN
  BEGIN
    SELECT MIN(ID_IMPOSTO) FROM IMPOSTO WHERE IM_TIPO = '15' INTO :IMPOSTO;
    SELECT MIN(ID_FORMULA) FROM FORMULA WHERE FO_DESCRICAO = 'APURAÇÃO DO ISS DE SERVIÇOS TOMADOS (MODELO)'
      INTO :FORMULA;
    SELECT COALESCE(MAX(IR_DEPENDE), 0) + 1 FROM IMPOSTO_REGIME WHERE ID_REGIME = :REGIME INTO :ORDEM;
    INSERT INTO IMPOSTO_REGIME (ID_REGIME, ID_IMPOSTO, IR_VIGORA, IR_PERIODO, ID_FORMULA, IR_DEPENDE)
    VALUES (:REGIME, :IMPOSTO, '2000-01-01', 'M', :FORMULA, :ORDEM);
  END
END^

SET TERM ; ^
