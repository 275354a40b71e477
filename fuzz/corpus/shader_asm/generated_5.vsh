vs_1_1
dcl_position0 v0
dcl_normal0 v3
dcl_texcoord0 v5
dcl_position1 v14
dcl_normal1 v15
mul r3, v0, c[70].x
mad r3, v14, c[70].y, r3
mul r5, v3, c[70].x
mad r5, v15, c[70].y, r5
mov r3.w, v0.w
m4x4 oPos.xyzw, r3, c[0]
dp4 r0.w, r3, c[3]
mul r0.w, r0.w, c[69].x
expp r0.z, r0.w
rcp oFog, r0.z
mov r11, c[4]
add r7.xyz, -c[6].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
mul r7.xyz, r7.xyz, r1.x
dp3 r7.w, r7, c[7]
mad r9.x, r7.w, c[8].x, c[8].y
add r7.xyz, -c[10].xyz, r3.xyz
dp3 r1.y, r7, r7
rsq r1.y, r1.y
dp3 r6.y, r5, r7
mul r7.xyz, r7.xyz, r1.y
dp3 r7.w, r7, c[11]
mad r9.y, r7.w, c[12].x, c[12].y
add r7.xyz, -c[14].xyz, r3.xyz
dp3 r1.z, r7, r7
rsq r1.z, r1.z
dp3 r6.z, r5, r7
mul r7.xyz, r7.xyz, r1.z
dp3 r7.w, r7, c[15]
mad r9.z, r7.w, c[16].x, c[16].y
add r7.xyz, -c[18].xyz, r3.xyz
dp3 r1.w, r7, r7
rsq r1.w, r1.w
dp3 r6.w, r5, r7
mul r7.xyz, r7.xyz, r1.w
dp3 r7.w, r7, c[19]
mad r9.w, r7.w, c[20].x, c[20].y
max r8.xyzw, c[5].xyzw, r1.xyzw
max r9.xyzw, c[6].wwww, r9.xyzw
max r6.xyzw, c[6].wwww, -r6.xyzw
add r8.xyzw, -c[5].xyzw, r8.xyzw
mul r6.xyzw, r6.xyzw, r8.xyzw
mul r6.xyzw, r6.xyzw, r9.xyzw
mad r11.xyz, c[9].xyz, r6.xxx, r11.xyz
mad r11.xyz, c[13].xyz, r6.yyy, r11.xyz
mad r11.xyz, c[17].xyz, r6.zzz, r11.xyz
mad r11.xyz, c[21].xyz, r6.www, r11.xyz
add r7.xyz, -c[23].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
mul r7.xyz, r7.xyz, r1.x
dp3 r7.w, r7, c[24]
mad r9.x, r7.w, c[25].x, c[25].y
add r7.xyz, -c[27].xyz, r3.xyz
dp3 r1.y, r7, r7
rsq r1.y, r1.y
dp3 r6.y, r5, r7
mul r7.xyz, r7.xyz, r1.y
dp3 r7.w, r7, c[28]
mad r9.y, r7.w, c[29].x, c[29].y
add r7.xyz, -c[31].xyz, r3.xyz
dp3 r1.z, r7, r7
rsq r1.z, r1.z
dp3 r6.z, r5, r7
mul r7.xyz, r7.xyz, r1.z
dp3 r7.w, r7, c[32]
mad r9.z, r7.w, c[33].x, c[33].y
add r7.xyz, -c[35].xyz, r3.xyz
dp3 r1.w, r7, r7
rsq r1.w, r1.w
dp3 r6.w, r5, r7
mul r7.xyz, r7.xyz, r1.w
dp3 r7.w, r7, c[36]
mad r9.w, r7.w, c[37].x, c[37].y
max r8.xyzw, c[22].xyzw, r1.xyzw
max r9.xyzw, c[23].wwww, r9.xyzw
max r6.xyzw, c[23].wwww, -r6.xyzw
add r8.xyzw, -c[22].xyzw, r8.xyzw
mul r6.xyzw, r6.xyzw, r8.xyzw
mul r6.xyzw, r6.xyzw, r9.xyzw
mad r11.xyz, c[26].xyz, r6.xxx, r11.xyz
mad r11.xyz, c[30].xyz, r6.yyy, r11.xyz
mad r11.xyz, c[34].xyz, r6.zzz, r11.xyz
mad r11.xyz, c[38].xyz, r6.www, r11.xyz
add r7.xyz, -c[40].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
mul r7.xyz, r7.xyz, r1.x
dp3 r7.w, r7, c[41]
mad r9.x, r7.w, c[42].x, c[42].y
add r7.xyz, -c[44].xyz, r3.xyz
dp3 r1.y, r7, r7
rsq r1.y, r1.y
dp3 r6.y, r5, r7
mul r7.xyz, r7.xyz, r1.y
dp3 r7.w, r7, c[45]
mad r9.y, r7.w, c[46].x, c[46].y
add r7.xyz, -c[48].xyz, r3.xyz
dp3 r1.z, r7, r7
rsq r1.z, r1.z
dp3 r6.z, r5, r7
mul r7.xyz, r7.xyz, r1.z
dp3 r7.w, r7, c[49]
mad r9.z, r7.w, c[50].x, c[50].y
add r7.xyz, -c[52].xyz, r3.xyz
dp3 r1.w, r7, r7
rsq r1.w, r1.w
dp3 r6.w, r5, r7
mul r7.xyz, r7.xyz, r1.w
dp3 r7.w, r7, c[53]
mad r9.w, r7.w, c[54].x, c[54].y
max r8.xyzw, c[39].xyzw, r1.xyzw
max r9.xyzw, c[40].wwww, r9.xyzw
max r6.xyzw, c[40].wwww, -r6.xyzw
add r8.xyzw, -c[39].xyzw, r8.xyzw
mul r6.xyzw, r6.xyzw, r8.xyzw
mul r6.xyzw, r6.xyzw, r9.xyzw
mad r11.xyz, c[43].xyz, r6.xxx, r11.xyz
mad r11.xyz, c[47].xyz, r6.yyy, r11.xyz
mad r11.xyz, c[51].xyz, r6.zzz, r11.xyz
mad r11.xyz, c[55].xyz, r6.www, r11.xyz
add r7.xyz, -c[57].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
mul r7.xyz, r7.xyz, r1.x
dp3 r7.w, r7, c[58]
mad r9.x, r7.w, c[59].x, c[59].y
add r7.xyz, -c[61].xyz, r3.xyz
dp3 r1.y, r7, r7
rsq r1.y, r1.y
dp3 r6.y, r5, r7
mul r7.xyz, r7.xyz, r1.y
dp3 r7.w, r7, c[62]
mad r9.y, r7.w, c[63].x, c[63].y
add r7.xyz, -c[65].xyz, r3.xyz
dp3 r1.z, r7, r7
rsq r1.z, r1.z
dp3 r6.z, r5, r7
mul r7.xyz, r7.xyz, r1.z
dp3 r7.w, r7, c[66]
mad r9.z, r7.w, c[67].x, c[67].y
max r8.xyz, c[56].xyz, r1.xyz
max r9.xyz, c[57].wwww, r9.xyz
max r6.xyz, c[57].wwww, -r6.xyz
add r8.xyz, -c[56].xyz, r8.xyz
mul r6.xyz, r6.xyz, r8.xyz
mul r6.xyz, r6.xyz, r9.xyz
mad r11.xyz, c[60].xyz, r6.xxx, r11.xyz
mad r11.xyz, c[64].xyz, r6.yyy, r11.xyz
mad oD0, c[68], r6.z, r11
mov oT0.xy, v5
